// reference_scan FILE OUTDIR   writes the waves of FILE as the literal model finds them
// reference_scan --list FILE   prints one line per wave: number, offset, RiffSize
#include <cstdio>
#include <cstring>
#include <string>

#include "reference/reference_scan.h"

namespace {

// Serves the scan as both its host and its wave sink. Labels and events go nowhere, but the abort
// flag has to be kept, because the model ends its loop only when AbortRequested returns true. Most
// failures arrive as an ErrorMessage and not as an exception, so failed_ remembers them for the
// exit code.
class QuietHost final : public tavrolin::engine::ScanHost, public tavrolin::engine::WaveSink {
 public:
  explicit QuietHost(bool list) : list_(list) {}
  void SetLabel1(const std::string&) override {}
  void SetLabel2(const std::string&) override {}
  bool AbortRequested() const override { return abort_; }
  void SetAbortRequested(bool value) override { abort_ = value; }
  void DoEvents() override {}
  void ErrorMessage(const std::string& text) override {
    std::fprintf(stderr, "reference_scan: %s\n", text.c_str());
    failed_ = true;
  }
  void WaveDone(const tavrolin::engine::WaveRecord& wave) override {
    if (list_) {
      std::printf("%d %lld %d\n", wave.number, static_cast<long long>(wave.offset), wave.riffSize);
    }
  }
  bool Failed() const { return failed_; }

 private:
  bool list_;
  bool abort_ = false;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Both forms take two arguments, so argc alone cannot tell them apart; the first argument
  // decides.
  bool list = argc == 3 && std::strcmp(argv[1], "--list") == 0;
  if (argc != 3) {
    std::fprintf(stderr, "usage: reference_scan FILE OUTDIR | reference_scan --list FILE\n");
    return 2;
  }
  QuietHost host(list);
  tavrolin::engine::ScanOptions options;
  options.sink = &host;
  options.output =
      list ? tavrolin::engine::OutputMode::ListOnly : tavrolin::engine::OutputMode::Write;
  std::string source = list ? argv[2] : argv[1];
  // List mode creates no file. The folder then only goes into the path of each wave record, which
  // the listing does not print.
  std::string outDir = list ? "." : argv[2];
  // The model asks for the source's length before its own handlers are in place, so that FileError
  // comes out here.
  try {
    tavrolin::testing::ReferenceExtractWaves(tavrolin::files::NativeFileSystem(), source, outDir,
                                             "Wav", host, options);
  } catch (const tavrolin::files::FileError& error) {
    std::fprintf(stderr, "reference_scan: %s\n", error.what());
    return 1;
  }
  return host.Failed() ? 1 : 0;
}
