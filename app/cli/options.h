// The command line as a plain value: parsed first, acted on afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrolin::cli {

enum class Command {
  Help,     // print the usage of the program or of one command
  Version,  // print the version
  List,     // list the waves of one file without writing anything
  Search,   // the search run on one file
  Batch,    // the batch run of a settings file
  Verify,   // check the outputs a report names against it
};

enum class ListFormat { Text, Json };
enum class ScanMode { Legacy, Thorough };
enum class Verbosity { Normal, Quiet };
enum class ExistingOutput { Replace, Keep };

struct Options {
  Command command = Command::Help;
  // Help: the command whose usage is asked for; Help itself for the program's.
  Command helpTopic = Command::Help;
  std::string
      file;  // list/search: the (first) data file; batch: the settings file; verify: the report
  std::vector<std::string> files;            // search: every data file, in order
  std::optional<std::string> outDir;         // -o: the output folder; none: the current folder
  std::string drive = "Q:";                  // --drive: as the main window's drive box starts
  std::optional<std::string> root;           // --root: the folder that stands for the drive
  ListFormat listFormat = ListFormat::Text;  // --json
  Verbosity verbosity = Verbosity::Normal;   // -q: no list of the files written, no closing line
  ExistingOutput existing = ExistingOutput::Replace;  // -n: a file at an output name is kept
  ScanMode mode = ScanMode::Legacy;   // --thorough: every offset, judged by its chunks
  std::optional<std::string> report;  // --report: the report file (.jsonl or .csv)
  int threads = 0;  // --threads: threads besides the main one, 1 to kMaxThreads; 0: the default
  bool againstData = false;           // verify --data: also compare each output with its data file
  bool skipUnreadable = false;        // --skip-unreadable: read on past bytes that fail
  std::optional<std::string> badMap;  // --bad-map: the map file of the unreadable ranges
};

inline constexpr int kMaxThreads = 64;

struct ParsedCommandLine {
  Options options;
  std::string error;  // a usage error, to be shown with its hint; empty when parsed
  bool Ok() const { return error.empty(); }
};

// arguments without the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text of the program (Help) or of one command.
std::string UsageText(Command topic);

// The one-line hint after a usage error.
std::string UsageHint(Command topic);

inline constexpr const char* kProgramName = "tavrolin";

}  // namespace tavrolin::cli
