#include "options.h"

#include <string_view>

namespace tavrolin::cli {

namespace {

struct CommandName {
  std::string_view name;
  Command command;
};

constexpr CommandName kCommands[] = {
    {"list", Command::List},
    {"search", Command::Search},
    {"batch", Command::Batch},
};

// Which options a command takes.
enum class Takes { Json, Output, Quiet, Drive, Root };

bool CommandTakes(Command command, Takes option) {
  switch (command) {
    case Command::List:
      return option == Takes::Json;
    case Command::Search:
      return option == Takes::Output || option == Takes::Quiet;
    case Command::Batch:
      return option != Takes::Json;
    default:
      return false;
  }
}

struct OptionName {
  std::string_view shortName;  // "" when there is none
  std::string_view longName;
  Takes option;
};

constexpr OptionName kOptions[] = {
    {"", "--json", Takes::Json},     {"-o", "--output", Takes::Output},
    {"-q", "--quiet", Takes::Quiet}, {"", "--drive", Takes::Drive},
    {"", "--root", Takes::Root},
};

bool TakesValue(Takes option) {
  return option == Takes::Output || option == Takes::Drive || option == Takes::Root;
}

void Apply(Options& options, Takes option, const std::string& value) {
  switch (option) {
    case Takes::Json:
      options.listFormat = ListFormat::Json;
      break;
    case Takes::Output:
      options.outDir = value;
      break;
    case Takes::Quiet:
      options.verbosity = Verbosity::Quiet;
      break;
    case Takes::Drive:
      options.drive = value;
      break;
    case Takes::Root:
      options.root = value;
      break;
  }
}

ParsedCommandLine Error(Command command, std::string message) {
  ParsedCommandLine parsed;
  parsed.options.command = command;
  parsed.error = std::move(message);
  return parsed;
}

// The command's arguments, after its name.
ParsedCommandLine ParseCommand(Command command, const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  parsed.options.command = command;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.options.command = Command::Help;
      parsed.options.helpTopic = command;
      return parsed;
    }
    const OptionName* match = nullptr;
    std::optional<std::string> attached;  // --output=DIR, -oDIR
    for (const OptionName& option : kOptions) {
      const std::string_view text = argument;
      if (text == option.longName || (!option.shortName.empty() && text == option.shortName)) {
        match = &option;
      } else if (text.starts_with(option.longName) && text.size() > option.longName.size() &&
                 text[option.longName.size()] == '=') {
        match = &option;
        attached = argument.substr(option.longName.size() + 1);
      } else if (TakesValue(option.option) && !option.shortName.empty() &&
                 text.starts_with(option.shortName) && !text.starts_with("--")) {
        match = &option;
        attached = argument.substr(option.shortName.size());
      }
      if (match) break;
    }
    if (!match || !CommandTakes(command, match->option)) {
      return Error(command, "unknown option '" + argument + "'");
    }
    std::string value;
    if (TakesValue(match->option)) {
      if (attached) {
        value = *attached;
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return Error(command, "option '" + argument + "' needs a value");
      }
    } else if (attached) {
      return Error(command, "option '" + std::string(match->longName) + "' takes no value");
    }
    Apply(parsed.options, match->option, value);
  }
  const char* what = command == Command::Batch ? "SETTINGS" : "FILE";
  if (positional.empty()) return Error(command, std::string("missing ") + what);
  if (positional.size() > 1) return Error(command, "unexpected argument '" + positional[1] + "'");
  parsed.options.file = positional[0];
  return parsed;
}

std::string_view NameOf(Command command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Error(Command::Help, "no command given");
  const std::string& first = arguments[0];
  if (first == "--help" || first == "-h") return {};
  if (first == "--version" || first == "-V") {
    ParsedCommandLine parsed;
    parsed.options.command = Command::Version;
    return parsed;
  }
  for (const CommandName& entry : kCommands) {
    if (first == entry.name) {
      return ParseCommand(entry.command,
                          std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    }
  }
  if (first.starts_with("-")) return Error(Command::Help, "unknown option '" + first + "'");
  return Error(Command::Help, "unknown command '" + first + "'");
}

std::string UsageText(Command topic) {
  switch (topic) {
    case Command::List:
      return "Usage: tavrolin list FILE [--json]\n"
             "\n"
             "Lists the RIFF/WAVE files embedded in FILE without writing anything:\n"
             "number, offset, size and, where the wave's \"fmt \" chunk is in the data,\n"
             "format tag, channels, sample rate, bits per sample and duration.\n"
             "\n"
             "  --json   print one JSON document instead of one line per wave\n";
    case Command::Search:
      return "Usage: tavrolin search FILE [-o DIR] [-q]\n"
             "\n"
             "Copies every RIFF/WAVE file embedded in FILE, byte for byte, into\n"
             "DIR/Wav00001.WAV, DIR/Wav00002.WAV and so on, replacing older files of\n"
             "the same names. FILE is only read. Ctrl-C stops after the wave being copied.\n"
             "\n"
             "  -o, --output DIR   the output folder (default: the current folder)\n"
             "  -q, --quiet        do not print the files written\n"
             "\n"
             "Exit status: 0 done, 1 a failure was reported, 2 bad usage or input,\n"
             "130 stopped by Ctrl-C.\n";
    case Command::Batch:
      return "Usage: tavrolin batch SETTINGS [--drive X] [--root DIR] [-o DIR] [-q]\n"
             "\n"
             "Scans the data files that the settings file lists (section [Tavrolin],\n"
             "keys Files, Name, Base, File1, File2, ...) on the drive, numbering the\n"
             "waves of all of them in one series: DIR/Wave00001.WAV and so on.\n"
             "\n"
             "  --drive X          the drive the entries lie on (default: Q:)\n"
             "  --root DIR         the folder that stands for the drive; without it the\n"
             "                     folder comes from TAVROLIN_DRIVE_<letter> (not on Windows)\n"
             "  -o, --output DIR   the output folder (default: the current folder)\n"
             "  -q, --quiet        do not print the title and the files written\n"
             "\n"
             "Exit status: 0 done, 1 a failure was reported, 2 bad usage or input,\n"
             "130 stopped by Ctrl-C.\n";
    default:
      return "Usage: tavrolin COMMAND [OPTIONS]\n"
             "\n"
             "Pulls the RIFF/WAVE sound files packed inside other files back out.\n"
             "\n"
             "Commands:\n"
             "  list FILE [--json]                       list the embedded waves\n"
             "  search FILE [-o DIR] [-q]                extract the waves of one file\n"
             "  batch SETTINGS [--drive X] [--root DIR] [-o DIR] [-q]\n"
             "                                           extract the files a settings file lists\n"
             "\n"
             "  -h, --help      show this text (tavrolin COMMAND --help for a command)\n"
             "  -V, --version   show the version\n";
  }
}

std::string UsageHint(Command topic) {
  const std::string_view name = NameOf(topic);
  if (name.empty()) return "Try 'tavrolin --help' for more information.";
  return "Try 'tavrolin " + std::string(name) + " --help' for more information.";
}

}  // namespace tavrolin::cli
