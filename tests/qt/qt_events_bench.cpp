// What the Qt events step costs a scan: the same scan timed with a host whose
// events step does nothing, with the back-end's rate-limited step, and with a
// step that lets events run at every call. Prints times and ratios to the first.
// Usage: qt_events_bench [MiB]   (QT_QPA_PLATFORM=offscreen without a display)
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/extract_waves.h"
#include "engine/scan_host.h"
#include "files/file_system.h"
#include "qtforms/qt_backend.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"

namespace {

using namespace tavrolin;

class Host final : public engine::ScanHost {
 public:
  explicit Host(std::function<void()> events) : events_(std::move(events)) {}
  void SetLabel1(const std::string& text) override { label1_ = text; }
  void SetLabel2(const std::string& text) override { label2_ = text; }
  bool AbortRequested() const override { return abort_; }
  void SetAbortRequested(bool value) override { abort_ = value; }
  void DoEvents() override {
    ++steps;
    events_();
  }
  void ErrorMessage(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  long steps = 0;

 private:
  std::function<void()> events_;
  std::string label1_, label2_;
  bool abort_ = false;
};

double Seconds(const std::string& data, const std::string& out, Host& host) {
  engine::ScanOptions options;
  options.output = engine::OutputMode::ListOnly;
  const auto start = std::chrono::steady_clock::now();
  engine::ExtractWaves(files::NativeFileSystem(), data, out, "Wav", host, options);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 128;

  testing::TempDir dir;
  testing::DataBuilder builder;
  // A wave of 32 KiB every 64 KiB: two copied chunks each, so many events steps.
  while (builder.Size() + 65536 <= static_cast<std::size_t>(mebibytes) << 20) {
    builder.Add(testing::Wave(32768 - 8)).Fill(65536 - 32768, 0x20);
  }
  const std::string data = dir / "data.bin";
  testing::WriteBytes(data, builder.Build());

  qtforms::QtOptions limited;
  qtforms::QtBackend limitedBackend(limited);
  qtforms::QtOptions every;
  every.eventsInterval = std::chrono::milliseconds(0);
  qtforms::QtBackend everyBackend(every);

  struct Variant {
    const char* name;
    std::function<void()> events;
  };
  const Variant variants[] = {
      {"no events (reference)", [] {}},
      {"Qt, at most every 20 ms", [&] { limitedBackend.DoEvents(); }},
      {"Qt, at every step", [&] { everyBackend.DoEvents(); }},
  };
  double reference = 0;
  for (const Variant& variant : variants) {
    double best = 1e9;
    long steps = 0;
    for (int run = 0; run < 3; ++run) {
      Host host(variant.events);
      best = std::min(best, Seconds(data, dir.Path(), host));
      steps = host.steps;
    }
    if (reference == 0) reference = best;
    std::printf("%-26s %8.3f s  %7.1f MiB/s  ratio %.2f  (%ld events steps)\n", variant.name, best,
                static_cast<double>(mebibytes) / best, best / reference, steps);
  }
  return 0;
}
