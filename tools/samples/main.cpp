// tavrolin-sample: writes the demo and benchmark data files and checks what
// an extraction made of them.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "samples/sample_files.h"

namespace {

using namespace tavrolin::samples;

// Printed to stdout for --help or an empty command line, and to stderr after a UsageError.
constexpr const char* kUsage =
    "usage: tavrolin-sample KIND OUTFILE [--manifest FILE] [--size BYTES] [--waves N]\n"
    "                       [--min-wave BYTES] [--max-wave BYTES] [--seed N]\n"
    "         default sizes: random and zeros 1G, dense 256M; waves 1K to 4M (dense 1M)\n"
    "         KIND: demo, random, zeros, dense; BYTES may end in K, M or G (binary)\n"
    "         the manifest defaults to OUTFILE.manifest\n"
    "       tavrolin-sample extract MANIFEST DATAFILE OUTDIR [--prefix Wav]\n"
    "         writes the files a search run should write\n"
    "       tavrolin-sample check MANIFEST DATAFILE OUTDIR [--prefix Wav]\n"
    "         exit 0 when OUTDIR holds exactly those files\n"
    "       tavrolin-sample --version\n";

// Marks a mistake on the command line, so that main can answer with the usage text and exit code
// 2; other exceptions end in exit code 1 without it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses decimal digits, then treats whatever from_chars left over as the unit: "64K" leaves "K"
// and gives 64 << 10 = 65536. A sign, a leading space or a lower-case unit is rejected. Counts and
// seeds pass through here too, so "--waves 2K" means 2048.
std::uint64_t ParseNumber(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest == text.data()) {
    throw UsageError("not a number: " + text);
  }
  const std::string unit(rest, end);
  // -1 stands for an unknown unit, which is why the test below must come before the shift.
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (shift < 0) {
    throw UsageError("not a size: " + text);
  }
  return value << shift;
}

// Each "--name value" pair after the positional arguments.
struct Arguments {
  // For extract and check the command word itself is element 0, so their file names start at index
  // 1.
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  // The first match wins when an option is given twice.
  std::string Option(const std::string& name, const std::string& fallback) const {
    for (const auto& [key, value] : options) {
      if (key == name) return value;
    }
    return fallback;
  }
};

// Sorts the command line into positional arguments and pairs. Only a leading "--" makes an option,
// and its value is the next argument whatever that looks like. An option outside known, or one in
// last place with no value after it, throws UsageError.
Arguments Split(int argc, char** argv, const std::vector<std::string>& known) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      arguments.positional.push_back(arg);
      continue;
    }
    if (std::find(known.begin(), known.end(), arg) == known.end() || i + 1 >= argc) {
      throw UsageError("unknown option or missing value: " + arg);
    }
    arguments.options.emplace_back(arg, argv[++i]);
  }
  return arguments;
}

Manifest LoadManifest(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open " + path);
  }
  return ReadManifest(in);
}

// Owns the FILE handle, hence no copying: two copies would close it twice. Call Close once, after
// the last Write.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) {
      throw std::runtime_error("cannot create " + path);
    }
  }
  // Closes the file when an exception skips Close; the result is dropped because that other error
  // is already on its way.
  ~FileSink() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void Write(std::span<const std::uint8_t> bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      throw std::runtime_error("cannot write " + path_);
    }
  }
  // Buffered bytes may reach the disk only in fclose, so a full disk can first show up here and
  // has to be reported.
  void Close() {
    const int result = std::fclose(file_);
    // Cleared before the check, so that the destructor does not close the handle again when this
    // throws.
    file_ = nullptr;
    if (result != 0) {
      throw std::runtime_error("cannot write " + path_);
    }
  }

 private:
  std::string path_;
  std::FILE* file_;
};

// Writes the sample first and its manifest second, since WriteSample returns the manifest only
// once the data is out.
int Generate(const Arguments& arguments) {
  if (arguments.positional.size() != 2) {
    throw UsageError("give KIND and OUTFILE");
  }
  SampleOptions options;
  options.kind = ParseKind(arguments.positional[0]);
  // Absent options keep SampleOptions' defaults.
  options.size = ParseNumber(arguments.Option("--size", std::to_string(options.size)));
  options.waveCount =
      static_cast<int>(ParseNumber(arguments.Option("--waves", std::to_string(options.waveCount))));
  options.minWave = ParseNumber(arguments.Option("--min-wave", std::to_string(options.minWave)));
  options.maxWave = ParseNumber(arguments.Option("--max-wave", std::to_string(options.maxWave)));
  options.seed = ParseNumber(arguments.Option("--seed", std::to_string(options.seed)));
  const std::string& outFile = arguments.positional[1];

  Manifest manifest;
  // The sink lives inside the try block, so unwinding has closed the file by the time the handler
  // removes it.
  try {
    FileSink sink(outFile);
    manifest = WriteSample(options, sink);
    sink.Close();
  } catch (...) {
    std::remove(outFile.c_str());  // a half-made sample must not pass for a whole one
    throw;
  }
  const std::string manifestPath = arguments.Option("--manifest", outFile + ".manifest");
  std::ofstream out(manifestPath);
  WriteManifest(manifest, out);
  out.close();
  // One test after close covers a failed open, a failed write and a failed final flush.
  if (!out) {
    throw std::runtime_error("cannot write " + manifestPath);
  }
  return 0;
}

// Returns 1 when check finds differences, the same code main gives for a runtime error; the
// differences go to stderr, one per line.
int ExtractOrCheck(const std::string& command, const Arguments& arguments) {
  if (arguments.positional.size() != 4) {
    throw UsageError("give MANIFEST, DATAFILE and OUTDIR");
  }
  const Manifest manifest = LoadManifest(arguments.positional[1]);
  const std::string& data = arguments.positional[2];
  const std::string& outDir = arguments.positional[3];
  const std::string prefix = arguments.Option("--prefix", "Wav");
  if (command == "extract") {
    ExtractExpected(manifest, data, outDir, prefix);
    return 0;
  }
  const std::vector<std::string> problems = CheckExtraction(manifest, data, outDir, prefix);
  for (const std::string& problem : problems) {
    std::cerr << problem << '\n';
  }
  if (problems.empty()) {
    std::cout << outDir << ": " << manifest.Found().size() << " waves, as the manifest says\n";
  }
  return problems.empty() ? 0 : 1;
}

}  // namespace

// The first argument picks the mode, and anything that is not a known command word is taken as the
// KIND of a sample to generate. UsageError derives from std::exception, so its handler has to stay
// ahead of the general one.
int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--version") {
      std::cout << "tavrolin-sample " << kGeneratorVersion << '\n';
      return 0;
    }
    if (command == "extract" || command == "check") {
      return ExtractOrCheck(command, Split(argc, argv, {"--prefix"}));
    }
    if (command.empty() || command == "--help") {
      std::cout << kUsage;
      return command.empty() ? 2 : 0;
    }
    return Generate(Split(
        argc, argv, {"--manifest", "--size", "--waves", "--min-wave", "--max-wave", "--seed"}));
  } catch (const UsageError& error) {
    std::cerr << "tavrolin-sample: " << error.what() << '\n' << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "tavrolin-sample: " << error.what() << '\n';
    return 1;
  }
}
