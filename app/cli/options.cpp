/*
 * Turns the program's arguments into a ParsedCommandLine, which carries either filled options or
 * an error text, and supplies the help texts and the hint that can follow an error.
 * ParseCommandLine builds one Grammar per call; its CLI11 callbacks write straight into the
 * result's options while the parse runs, and the checks after the parse decide in a fixed order
 * which outcome is returned. Errors are built by Error from fresh options, so half-filled values
 * do not get out with them. The table kCommands ties the command words to Command values for
 * matching, suggestions and hints. Nothing here prints or opens a file.
 */
#include "options.h"

#include <algorithm>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tavrolin::cli {

namespace {

struct CommandName {
  std::string_view name;
  Command command;
};

// The single list of command words: NameOf, FindCommand and CommandNames all walk it. A new
// command needs a row here and a subcommand in Grammar, since neither is made from the other.
// Command::Version has no row, because it is reached by a flag and not by a word.
constexpr CommandName kCommands[] = {
    {"list", Command::List},     {"search", Command::Search}, {"batch", Command::Batch},
    {"verify", Command::Verify}, {"help", Command::Help},
};

// Gives an empty name for a value without a row, such as Command::Version; UsageHint relies on
// that to fall back to the general hint.
std::string_view NameOf(Command command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

// The pointer leads into the static table, so it stays valid for the whole run; null means the
// word is no command.
const CommandName* FindCommand(std::string_view name) {
  for (const CommandName& entry : kCommands) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Starts from a new ParsedCommandLine, so options already stored by callbacks are dropped. The
// command kept beside the message is the one the user was giving, or Help where none was
// recognised.
ParsedCommandLine Error(Command command, std::string message) {
  ParsedCommandLine parsed;
  parsed.options.command = command;
  parsed.error = std::move(message);
  return parsed;
}

// The parser's model of the command line. CLI11 does the matching (long and
// short names, --name=VALUE, -oVALUE, --); the texts of help and of usage
// errors stay ours, so CLI11 reports nothing itself: its own help flags are
// off, and whatever it cannot place is left over for us to name.
class Grammar {
 public:
  // The callbacks capture options by reference and run during the parse, so options must outlive
  // it. The object must also stay where it was built: app_ holds the addresses of topHelp_,
  // version_ and helpTopic_, and Threads captures this.
  explicit Grammar(Options& options) {
    app_.set_help_flag();
    // Words that fit nowhere are kept in remaining() instead of raising an error, which lets
    // ParseCommandLine word the message and add a suggestion.
    app_.allow_extras();
    // No command at all is allowed, so that a lone --version parses. The upper limit of one
    // matters as well: once a command is entered, later command words are plain operands. Without
    // it, 'help list' would start list instead of filling COMMAND, and a data file named 'verify'
    // could not be given to list.
    app_.require_subcommand(0, 1);
    // This flag and the next belong to the words before a command. After a command its own parser
    // takes over, so 'list -h' counts on list's flag and 'list a.bin -V' leaves -V over as an
    // unknown option.
    app_.add_flag("-h,--help", topHelp_);
    app_.add_flag("-V,--version", version_);

    // The operand lands in options.file, as it does for batch and verify; what that file is
    // depends on the command.
    CLI::App* list = Subcommand(Command::List, "FILE", options.file);
    // The callback runs only when the flag is present, so the default format stays otherwise. With
    // the override disabled, '--json=1' raises an ArgumentMismatch, which ParseCommandLine turns
    // into "takes no value"; the other flags set up this way behave alike.
    list->add_flag_function("--json",
                            [&options](std::int64_t) { options.listFormat = ListFormat::Json; })
        ->disable_flag_override();
    Threads(list);
    Thorough(list, options);
    Unreadable(list, options);

    // Subcommand() binds one string, while search takes a list of files, so its steps are written
    // out here. The literal name has to agree with the row in kCommands, from which hints and help
    // topics are taken.
    CLI::App* search = app_.add_subcommand("search");
    Prepare(Command::Search, search);
    search->add_option("FILE", options.files)->required();
    Output(search, options);
    NoClobber(search, options);
    Quiet(search, options);
    Threads(search);
    Thorough(search, options);
    ReportFile(search, options);
    Unreadable(search, options);

    CLI::App* batch = Subcommand(Command::Batch, "SETTINGS", options.file);
    batch->add_option("--drive", options.drive);
    batch->add_option_function<std::string>(
        "--root", [&options](const std::string& value) { options.root = value; });
    Output(batch, options);
    NoClobber(batch, options);
    Quiet(batch, options);
    Threads(batch);
    Thorough(batch, options);
    ReportFile(batch, options);
    Unreadable(batch, options);

    CLI::App* verify = Subcommand(Command::Verify, "REPORT", options.file);
    verify->add_flag_function("--data", [&options](std::int64_t) { options.againstData = true; })
        ->disable_flag_override();

    // The topic is kept as text and looked up after the parse, so that a mistyped one gets the
    // same message and suggestion as a mistyped command.
    CLI::App* help = Subcommand(Command::Help, "COMMAND", helpTopic_);
    // Undoes the required() set by Subcommand: 'help' alone is valid and leaves the topic empty.
    help->get_option("COMMAND")->required(false);
  }

  CLI::App& App() { return app_; }
  bool TopHelp() const { return topHelp_; }
  bool Version() const { return version_; }
  const std::string& HelpTopic() const { return helpTopic_; }
  // --threads as given; checked after the parse, so that its error is ours.
  const std::optional<std::string>& ThreadsText() const { return threads_; }
  // The command given, if any.
  std::optional<Command> Given() const {
    // At most one entry can match, since the constructor limits the commands to one. CLI11 counts
    // a subcommand as parsed on entering it, so the answer also holds in the catch blocks, after a
    // parse that broke off inside the command.
    for (const auto& [command, app] : subcommands_) {
      if (app->parsed()) return command;
    }
    return std::nullopt;
  }
  // Null for a command without a parser, such as Command::Version. Callers dereference the result
  // unchecked, so they must pass a value that came from Given().
  CLI::App* Of(Command command) const {
    for (const auto& [entry, app] : subcommands_) {
      if (entry == command) return app;
    }
    return nullptr;
  }
  // Read from the counts, which are kept even when the parse stops on an error.
  bool WantsHelp(Command command) const { return Of(command)->get_option("--help")->count() > 0; }

 private:
  // Takes the name from kCommands, so the command needs a row there. The parse writes the operand
  // through into, which therefore has to live as long as the parser is used.
  CLI::App* Subcommand(Command command, const std::string& operand, std::string& into) {
    CLI::App* app = app_.add_subcommand(std::string(NameOf(command)));
    Prepare(command, app);
    app->add_option(operand, into)->required();
    return app;
  }
  // Puts a plain counting flag in place of the help flag of CLI11, which would throw CallForHelp
  // and end in the last catch of ParseCommandLine. The entry added to subcommands_ is what Given
  // and Of search; a subcommand that skips this step would parse without being recognised as
  // given.
  void Prepare(Command command, CLI::App* app) {
    app->set_help_flag();
    app->allow_extras();
    app->add_flag("-h,--help")->disable_flag_override();
    subcommands_.emplace_back(command, app);
  }
  // The helpers from here on each add one option, or a pair that belongs together, so that
  // commands sharing it also share its spelling and its target field.
  static void Output(CLI::App* app, Options& options) {
    app->add_option_function<std::string>(
        "-o,--output", [&options](const std::string& value) { options.outDir = value; });
  }
  static void Thorough(CLI::App* app, Options& options) {
    app->add_flag_function("--thorough",
                           [&options](std::int64_t) { options.mode = ScanMode::Thorough; })
        ->disable_flag_override();
  }
  static void Unreadable(CLI::App* app, Options& options) {
    app->add_flag_function("--skip-unreadable",
                           [&options](std::int64_t) { options.skipUnreadable = true; })
        ->disable_flag_override();
    app->add_option_function<std::string>(
        "--bad-map", [&options](const std::string& value) { options.badMap = value; });
  }
  static void ReportFile(CLI::App* app, Options& options) {
    app->add_option_function<std::string>(
        "--report", [&options](const std::string& value) { options.report = value; });
  }
  static void NoClobber(CLI::App* app, Options& options) {
    app->add_flag_function("-n,--no-clobber",
                           [&options](std::int64_t) { options.existing = ExistingOutput::Keep; })
        ->disable_flag_override();
  }
  // Not static like its neighbours, because the text goes to threads_ and not into options. Bound
  // to an int, a value such as 'many' would fail inside the parse with the wording of CLI11.
  void Threads(CLI::App* app) {
    app->add_option_function<std::string>("--threads",
                                          [this](const std::string& value) { threads_ = value; });
  }
  static void Quiet(CLI::App* app, Options& options) {
    app->add_flag_function("-q,--quiet",
                           [&options](std::int64_t) { options.verbosity = Verbosity::Quiet; })
        ->disable_flag_override();
  }

  CLI::App app_{"", "tavrolin"};
  bool topHelp_ = false;
  bool version_ = false;
  std::string helpTopic_;
  // Empty means the option was not given, which differs from given with unusable text: the first
  // keeps the default thread count, the second is an error.
  std::optional<std::string> threads_;
  // The pointers are owned by app_ and valid as long as it is.
  std::vector<std::pair<Command, CLI::App*>> subcommands_;
};

// Edits between two words, a swap of neighbours counting as one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. For "lsit"
  // and "list" the answer is 1; without the swap rule it would be 2.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Against an empty word, the distance is the length of the other: i deletions here, j insertions
  // in the next loop.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The test on i and j keeps the unsigned indexes i - 2 and j - 2 from wrapping. For "lsit"
      // and "list" it holds at i = 3, j = 3, where 's' and 'i' are crossed: d[1][1] + 1 gives 0 +
      // 1 = 1, and the equal last letters carry that 1 to the end.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The one name a slip of the keyboard away from what was typed. Short words
// are near everything, so they get no suggestion.
std::optional<std::string> Nearest(std::string_view typed, const std::vector<std::string>& names) {
  // Up to 3 characters allow no edit, 4 to 6 allow one, longer words two. Dashes count towards the
  // length: '--jsn' has 5 characters and finds '--json' one edit away, while the command 'lst' has
  // 3 and gets no suggestion although 'list' is as near.
  const std::size_t allowed = typed.size() <= 3 ? 0 : typed.size() <= 6 ? 1 : 2;
  std::optional<std::string> best;
  // Starting one above the limit lets the single comparison in the loop enforce the limit and find
  // the minimum too. As it is strict, the earlier name wins a tie.
  std::size_t bestDistance = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(typed, name);
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  return best;
}

std::string Suggesting(std::string message, const std::optional<std::string>& name) {
  if (name) message += "; did you mean '" + *name + "'?";
  return message;
}

// CLI11 stores long names without dashes; they are put back because the typed word is compared
// with its own. Operands have no long name and so drop out, and short names are not offered.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandName& entry : kCommands) names.emplace_back(entry.name);
  return names;
}

// The message quotes the whole argument, but only the part before '=' is compared. For '--jsno=1'
// on list, '--jsno' is one swap from '--json', which is suggested. Without a '=', find gives npos
// and substr keeps everything.
std::string UnknownOption(const CLI::App& app, const std::string& argument) {
  return Suggesting("unknown option '" + argument + "'",
                    Nearest(argument.substr(0, argument.find('=')), OptionNames(app)));
}

// Serves both a first word that is no command and an unknown topic after help.
std::string UnknownCommand(const std::string& name) {
  return Suggesting("unknown command '" + name + "'", Nearest(name, CommandNames()));
}

// A whole number from 1 to kMaxThreads, digits only.
std::optional<int> ParseThreads(const std::string& text) {
  // Three digits at most keep value at 999 or less, so the sum below cannot overflow. It also
  // means '008' is read as 8 while '0008' is refused. A kMaxThreads of 1000 or more would need a
  // higher limit here.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    // Signs and spaces are refused as well, so '+4' is an error and not 4.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxThreads) return std::nullopt;
  return value;
}

bool IsOptionLike(const std::string& argument) {
  // A lone '-' stands for standard input and must pass as an operand, hence the minimum of two
  // characters. '--' does count as option-like, so ParseCommandLine has to take that mark out
  // before it looks for unknown options.
  return argument.size() >= 2 && argument[0] == '-';
}

// The option as the user wrote it, without any "=VALUE": the last one that
// takes a value (left without it), or the first flag given a value.
std::string OffendingOption(const CLI::App& app, const std::vector<std::string>& arguments,
                            bool flagGivenValue) {
  // True if the argument names an option of app of the wanted kind. Flags expect a minimum of 0
  // items and options with a value at least 1, which tells the kinds apart. The callers test
  // IsOptionLike first, because check_name also matches operand names: a file called FILE would
  // otherwise be taken for an option.
  const auto named = [&app](const std::string& argument, bool takesValue) {
    const std::string name = argument.substr(0, argument.find('='));
    for (const CLI::Option* option : app.get_options()) {
      if (option->check_name(name) && (option->get_items_expected_min() > 0) == takesValue)
        return true;
    }
    return false;
  };
  if (flagGivenValue) {
    for (const std::string& argument : arguments) {
      if (IsOptionLike(argument) && argument.find('=') != std::string::npos &&
          named(argument, false)) {
        return argument.substr(0, argument.find('='));
      }
    }
  } else {
    // An option lacks its value when the arguments run out, so the search goes backwards. In
    // 'search a.bin -o out --report' it meets --report first and does not blame -o, which has its
    // value.
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
      if (IsOptionLike(*it) && named(*it, true)) return it->substr(0, it->find('='));
    }
  }
  return "";
}

}  // namespace

// The arguments come without the program's name: the first one is already read as a command or an
// option. Callbacks fill parsed.options during the parse, but the command is set only once the
// checks have passed.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Error(Command::Help, "no command given");
  ParsedCommandLine parsed;
  Grammar grammar(parsed.options);
  // CLI11 takes the words of a vector from its back, so {"list", "a.bin"} has to be passed as
  // {"a.bin", "list"}. The parse consumes the vector; working on a copy leaves arguments whole for
  // OffendingOption.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  bool operandMissing = false;
  // RequiredError and ArgumentMismatch both derive from ParseError, so the general handler has to
  // come last.
  try {
    grammar.App().parse(reversed);
  } catch (const CLI::RequiredError&) {
    // Only noted, not returned, so that an unknown option or --help can go first: 'list --help'
    // without a FILE shows the help.
    operandMissing = true;
  } catch (const CLI::ArgumentMismatch& error) {
    // The error may have come from inside a command or from the words before it; the options
    // searched for the culprit have to be those of the parser that was at work.
    const std::optional<Command> command = grammar.Given();
    const CLI::App& app = command ? *grammar.Of(*command) : grammar.App();
    // CLI11 raises the same exception type for a flag given a value as for a wrong count of
    // values, so its message text is the only thing to tell them by. If a CLI11 update changes
    // that phrase, '--json=1' would be reported as needing a value.
    const bool flagGivenValue =
        std::string_view(error.what()).find("disallowed flag override") != std::string_view::npos;
    const std::string name = OffendingOption(app, arguments, flagGivenValue);
    // Returned at once, ahead of the checks further down: 'search --help -o' reports -o and shows
    // no help.
    return Error(command.value_or(Command::Help),
                 "option '" + name + (flagGivenValue ? "' takes no value" : "' needs a value"));
  } catch (const CLI::ParseError& error) {
    // Whatever else the parser raises is passed on in the words of CLI11.
    return Error(grammar.Given().value_or(Command::Help), error.what());
  }

  const std::optional<Command> command = grammar.Given();
  if (!command) {
    const std::vector<std::string> left = grammar.App().remaining();
    if (!left.empty()) {
      // Only the first leftover is named. For 'serch a.bin' that is 'serch', one edit from
      // 'search', which is suggested; 'a.bin' goes unmentioned.
      const std::string& first = left.front();
      if (IsOptionLike(first)) return Error(Command::Help, UnknownOption(grammar.App(), first));
      return Error(Command::Help, UnknownCommand(first));
    }
    // With --version and --help both given, the version wins. Without --version the command keeps
    // its default value.
    if (grammar.Version()) parsed.options.command = Command::Version;
    return parsed;  // --help: the program's usage
  }

  // In the order the old parser found them: an unknown option, then --help,
  // then a missing or extra operand.
  std::vector<std::string> left = grammar.Of(*command)->remaining();
  // "--" ends the options; what follows it is an operand whatever it looks like.
  if (const auto end = std::find(left.begin(), left.end(), "--"); end != left.end()) {
    // CLI11 leaves the mark itself among the leftovers. Still there, it would be reported as an
    // unknown option in 'list -- a.bin'.
    left.erase(end);
  }
  const auto unknown = std::find_if(left.begin(), left.end(), IsOptionLike);
  if (unknown != left.end()) {
    return Error(*command, UnknownOption(*grammar.Of(*command), *unknown));
  }
  if (grammar.WantsHelp(*command)) {
    // Drops what callbacks stored from the rest of the line, so the result carries nothing but the
    // help request and its topic. 'help --help' gets the topic Help, for which UsageText gives the
    // program's own text.
    parsed.options = Options{};
    parsed.options.command = Command::Help;
    parsed.options.helpTopic = *command;
    return parsed;
  }
  if (operandMissing) {
    // These words repeat the operand names given in Grammar and have to change with them. FILE
    // covers list and search; help cannot get here, as its operand is optional.
    const char* what = *command == Command::Batch    ? "SETTINGS"
                       : *command == Command::Verify ? "REPORT"
                                                     : "FILE";
    return Error(*command, std::string("missing ") + what);
  }
  // Reached by the commands with a single operand: 'list a b' names 'b'. Search takes any number
  // of files, so further ones are not left over there.
  if (!left.empty()) return Error(*command, "unexpected argument '" + left.front() + "'");
  // Without --threads the optional is empty and options.threads keeps its default.
  if (const std::optional<std::string>& text = grammar.ThreadsText()) {
    const std::optional<int> threads = ParseThreads(*text);
    if (!threads) {
      return Error(*command, "option '--threads' needs a number from 1 to " +
                                 std::to_string(kMaxThreads) + ", not '" + *text + "'");
    }
    parsed.options.threads = *threads;
  }
  parsed.options.command = *command;
  // The list cannot be empty here: its operand is required, and a missing one has already returned
  // as an error.
  if (*command == Command::Search) parsed.options.file = parsed.options.files.front();
  if (*command == Command::Help) {
    const std::string& topic = grammar.HelpTopic();
    // A bare 'help' leaves helpTopic at its default. 'help list' sets it to List, and 'help lsit'
    // fails with 'list' suggested, one swap away.
    if (!topic.empty()) {
      const CommandName* entry = FindCommand(topic);
      if (!entry) return Error(Command::Help, UnknownCommand(topic));
      parsed.options.helpTopic = entry->command;
    }
  }
  return parsed;
}

namespace {

// What a FILE may be besides a file, in the platform's own names.
#ifdef _WIN32
constexpr const char* kDevicesLong =
    "FILE may be a disk, a volume or a drive by its device name (\\\\.\\E:,\n"
    "\\\\.\\PhysicalDrive1, \\\\.\\CdRom0), or a stream: '-' for standard input or\n"
    "a named pipe (\\\\.\\pipe\\NAME), read to its end first (the status line\n"
    "shows the bytes read) into a temporary file in the TEMP folder, which\n"
    "takes as much disk as the stream less its pages of zeros; '--' ends the\n"
    "options.\n";
// Goes into the texts of search and batch, which have an output folder to buffer a stream in; the
// long text is for list, which has none. Backslashes are doubled in the source, so the lines print
// shorter than they look here.
constexpr const char* kDevicesShort =
    "A FILE may be a disk, a volume or a drive (\\\\.\\E:), or a stream ('-' for\n"
    "standard input, a named pipe \\\\.\\pipe\\NAME), read to its end first into a\n"
    "temporary file in the output folder while the status line shows the bytes\n"
    "read; '--' ends the options.\n";
#else
// Both branches must define both names, since UsageText uses them on every platform. This one
// covers whatever is not Windows.
constexpr const char* kDevicesLong =
    "FILE may be a block device (a disc, a stick, a disk image on a loop\n"
    "device), or a stream: '-' for standard input, a pipe or a FIFO, read to\n"
    "its end first (the status line shows the bytes read) into a file with no\n"
    "name in $TMPDIR or /tmp, which takes as much disk as the stream less its\n"
    "pages of zeros ('- < FILE' reads FILE itself); '--' ends the options.\n";
constexpr const char* kDevicesShort =
    "A FILE may be a block device, or a stream ('-' for standard input, a\n"
    "pipe, a FIFO), read to its end first into a file with no name in the\n"
    "output folder (as much disk as the stream less its pages of zeros) while\n"
    "the status line shows the bytes read; '--' ends the options.\n";
#endif

}  // namespace

// The texts are written by hand, not derived from Grammar, so an option added or renamed there has
// to be changed here too, in the command's own text and in the summary under default. Where a
// device text is inserted it is made a std::string first, because two plain C strings cannot be
// joined with +.
std::string UsageText(Command topic) {
  switch (topic) {
    case Command::List:
      return "Usage: tavrolin list FILE [--json] [--thorough] [--threads N]\n"
             "                     [--skip-unreadable [--bad-map MAP]]\n"
             "\n"
             "Lists the RIFF/WAVE files embedded in FILE without writing anything: for\n"
             "each its number, offset, size (the bytes a run would write), declared size,\n"
             "how its extent was decided (declared, inferred, ds64), its status (whole,\n"
             "cut short and how many bytes are missing or that the count is not known,\n"
             "padded with zeros, damaged, overlaps wave N) and, where its \"fmt \" chunk\n"
             "tells, codec, channels, sample rate, bits per sample and duration.\n"
             "\n"
             "  --json        print one JSON document instead of one line per wave; a file\n"
             "                name that is not valid UTF-8 is given with U+FFFD in \"file\"\n"
             "                and byte for byte in \"fileBytes\", where each byte outside\n"
             "                printable ASCII, and each '%', is written %XX\n"
             "  --thorough    look at every offset and judge each start by its chunks;\n"
             "                also says whether the legacy rule finds each wave, and why not\n"
             "  --threads N   search with N threads besides the main one (default: the\n"
             "                machine's cores, at most 8; none for a file under 12 MiB,\n"
             "                where they cannot pay); one more waits on a slow medium\n"
             "  --skip-unreadable  read on past bytes the medium cannot give: they count\n"
             "                as zeros, each wave holding some is marked damaged, and the\n"
             "                run exits 1 once it has finished\n"
             "  --bad-map MAP   with --skip-unreadable: write the unreadable ranges to\n"
             "                MAP as a ddrescue map file (ddrescuelog reads it)\n"
             "\n" +
             std::string(kDevicesLong) +
             "\n"
             "Warnings (on stderr) name waves padded with zeros, wave starts inside an\n"
             "earlier wave, damaged waves and data files that look like file-system\n"
             "images.\n"
             "\n"
             "A last line on stderr says how many waves were found (\"0 waves\" too) and,\n"
             "for a file with none that starts as a gzip, xz, zstd, bzip2, 7z, zip or rar\n"
             "file does, that it looks compressed. Without --thorough, a line after it\n"
             "says how many more waves --thorough finds, and why this scan passes them\n"
             "over; where it cannot be counted without reading a damaged medium or a\n"
             "drive a second time, the line is left out.\n"
             "\n"
             "Exit status: 0 done, 1 a failure was reported (unreadable bytes met under\n"
             "--skip-unreadable among them) or stdout could not be written, 2 bad usage\n"
             "or input, 128 + N stopped by signal N (130 Ctrl-C).\n";
    // From "Without --thorough" to the exit status, this text and the one for batch are the same
    // word for word, so a change to the shared behaviour has to be made in both. The patterns for
    // output names do differ: Wav00001.WAV here, Wave00001.WAV there.
    case Command::Search:
      return "Usage: tavrolin search FILE... [-o DIR] [-n] [-q] [--thorough]\n"
             "                       [--report FILE] [--threads N]\n"
             "                       [--skip-unreadable [--bad-map MAP]]\n"
             "\n"
             "Copies every RIFF/WAVE file embedded in each FILE, byte for byte, into\n"
             "DIR/Wav00001.WAV, DIR/Wav00002.WAV and so on, numbering the waves of all\n"
             "the files in one series and replacing older files of the same names.\n"
             "The files are only read.\n"
             "\n"
             "  -o, --output DIR   the output folder (default: the current folder;\n"
             "                     not empty)\n"
             "  -n, --no-clobber   never replace a file at an output name: stop instead\n"
             "  -q, --quiet        do not print the files written and the closing line\n"
             "  --threads N        search the files and write their waves ahead with N\n"
             "                     threads besides the main one, started once (default:\n"
             "                     the machine's cores, at most 8; a file under 8 MiB\n"
             "                     gets none of its own: the files after the one being\n"
             "                     scanned are read and written ahead instead); one\n"
             "                     more waits on a slow medium\n"
             "  --thorough         look at every offset and judge each start by its\n"
             "                     chunks; never pads (xWMA waves end in .XWM)\n"
             "  --report FILE      write a record per wave (paths, what list shows,\n"
             "                     SHA-256, duplicates) to FILE: JSON Lines for .jsonl,\n"
             "                     CSV for .csv, a page with waveforms and players for\n"
             "                     .html\n"
             "  --skip-unreadable  read on past bytes the medium cannot give: they are\n"
             "                     written as zeros, each wave holding some is marked\n"
             "                     damaged, and the closing line counts them\n"
             "  --bad-map MAP      with --skip-unreadable: write the unreadable ranges of\n"
             "                     each data file to MAP (the second one's to MAP.2,\n"
             "                     and so on) as a ddrescue map file\n"
             "\n"
             "Without --thorough, a run that scanned all its data and passed over waves\n"
             "that --thorough finds ends with a line saying how many, and why.\n"
             "\n"
             "Warnings on stderr (and in the report) name waves padded with zeros, wave\n"
             "starts inside an earlier wave, damaged waves and data files that look like\n"
             "file-system images; they leave the exit status as it is.\n"
             "\n"
             "Ctrl-C, SIGTERM and SIGHUP stop after the wave being copied, or within a\n"
             "second where a slow medium holds the copy up longer; a second one stops at\n"
             "once. Either way a file left incomplete is named. The output folder must\n"
             "exist, and no other run may be writing into it. No input of the run is\n"
             "ever replaced: not by the report, nor by a wave's file.\n"
             "\n" +
             std::string(kDevicesShort) +
             "\n"
             "Exit status: 0 done, 1 a failure was reported (unreadable bytes met under\n"
             "--skip-unreadable among them) or stdout could not be written, 2 bad usage\n"
             "or input, 128 + N stopped by signal N (130 Ctrl-C).\n";
    // The operand is a settings file, and --drive and --root exist for this command alone; the
    // remaining options are those of search.
    case Command::Batch:
      return "Usage: tavrolin batch SETTINGS [--drive X] [--root DIR] [-o DIR] [-n] [-q]\n"
             "                      [--thorough] [--report FILE] [--threads N]\n"
             "                      [--skip-unreadable [--bad-map MAP]]\n"
             "\n"
             "Scans the data files that the settings file lists (section [Tavrolin],\n"
             "keys Files, Name, Base, File1, File2, ...) on the drive, numbering the\n"
             "waves of all of them in one series: DIR/Wave00001.WAV and so on.\n"
             "\n"
             "  --drive X          the drive the entries lie on (default: Q:)\n"
             "  --root DIR         the folder that stands for the drive; without it the\n"
             "                     folder comes from TAVROLIN_DRIVE_<letter> (not on Windows)\n"
             "  -o, --output DIR   the output folder (default: the current folder;\n"
             "                     not empty)\n"
             "  -n, --no-clobber   never replace a file at an output name: stop instead\n"
             "  -q, --quiet        do not print the title, the files written and the\n"
             "                     closing line\n"
             "  --threads N        search the files and write their waves ahead with N\n"
             "                     threads besides the main one, started once (default:\n"
             "                     the machine's cores, at most 8; a file under 8 MiB\n"
             "                     gets none of its own: the files after the one being\n"
             "                     scanned are read and written ahead instead); one\n"
             "                     more waits on a slow medium\n"
             "  --thorough         look at every offset and judge each start by its\n"
             "                     chunks; never pads (xWMA waves end in .XWM)\n"
             "  --report FILE      write a record per wave to FILE (.jsonl, .csv or .html)\n"
             "  --skip-unreadable  read on past bytes the medium cannot give: they are\n"
             "                     written as zeros, each wave holding some is marked\n"
             "                     damaged, and the closing line counts them\n"
             "  --bad-map MAP      with --skip-unreadable: write the unreadable ranges of\n"
             "                     each data file to MAP (the second one's to MAP.2,\n"
             "                     and so on) as a ddrescue map file\n"
             "\n"
             "Without --thorough, a run that scanned all its data and passed over waves\n"
             "that --thorough finds ends with a line saying how many, and why.\n"
             "\n"
             "Warnings on stderr (and in the report) name waves padded with zeros, wave\n"
             "starts inside an earlier wave, damaged waves and data files that look like\n"
             "file-system images; they leave the exit status as it is.\n"
             "\n"
             "Ctrl-C, SIGTERM and SIGHUP stop after the wave being copied, or within a\n"
             "second where a slow medium holds the copy up longer; a second one stops at\n"
             "once. Either way a file left incomplete is named. The output folder must\n"
             "exist, and no other run may be writing into it. No input of the run is\n"
             "ever replaced: not by the report, nor by a wave's file.\n"
             "\n" +
             std::string(kDevicesShort) +
             "\n"
             "Exit status: 0 done, 1 a failure was reported (unreadable bytes met under\n"
             "--skip-unreadable among them) or stdout could not be written, 2 bad usage\n"
             "or input, 128 + N stopped by signal N (130 Ctrl-C).\n";
    // Grammar gives verify no thread, output or damaged-medium options, so --data is the only one
    // listed. Exit status 1 covers both a differing output and an unreadable report.
    case Command::Verify:
      return "Usage: tavrolin verify REPORT [--data]\n"
             "\n"
             "Checks every output a report of search or batch names (JSON Lines for\n"
             "a REPORT ending in .jsonl, CSV for .csv): that it is there, of the size\n"
             "and with the SHA-256 the report recorded. Prints a line for each output\n"
             "that differs (missing, size differs, changed), then how many were\n"
             "checked and how the run of the report ended. Paths are taken as the\n"
             "report gives them, from the current folder.\n"
             "\n"
             "  --data   also compare each output with the bytes of the data file it\n"
             "           came from, where that file is still there\n"
             "\n"
             "Exit status: 0 every output as recorded, 1 one differs or the report\n"
             "cannot be read, 2 bad usage.\n";
    // Serves Help and any value without a case of its own, such as Version, so the function
    // returns a text for every topic.
    default:
      return "Usage: tavrolin COMMAND [OPTIONS]\n"
             "\n"
             "Pulls the RIFF/WAVE sound files packed inside other files back out.\n"
             "\n"
             "Commands:\n"
             "  list FILE [--json] [--thorough]          list the embedded waves\n"
             "  search FILE... [-o DIR] [-n] [-q] [--thorough] [--report FILE]\n"
             "                                           extract the waves of data files\n"
             "  batch SETTINGS [--drive X] [--root DIR] [-o DIR] [-n] [-q] [--thorough]\n"
             "        [--report FILE]\n"
             "                                           extract what a settings file lists\n"
             "  verify REPORT [--data]                   check the outputs a report names\n"
             "  help [COMMAND]                           show this text or a command's\n"
             "\n"
             "  -h, --help      show this text (tavrolin COMMAND --help for a command)\n"
             "  -V, --version   show the version and the licence\n"
             "\n"
             "list, search and batch take --threads N: the threads that search a data\n"
             "file ahead of the scan and, for search and batch, write its waves ahead\n"
             "of it (default: the machine's cores, at most 8). They also take\n"
             "--skip-unreadable, to read on past bytes a damaged medium cannot give\n"
             "(exit status 1 when there were any), and --bad-map MAP, to write those\n"
             "ranges as a ddrescue map file.\n"
             "\n"
             "A run that writes ends with a line on stderr: the waves and bytes written,\n"
             "the folder, and how the run ended.\n";
  }
}

std::string UsageHint(Command topic) {
  // Help has a name in the table, but is blanked here so that errors made before any command was
  // recognised point to 'tavrolin --help' and not to 'tavrolin help --help'. A command without a
  // table row ends up at the same general hint; List gives 'tavrolin list --help'.
  const std::string_view name = topic == Command::Help ? "" : NameOf(topic);
  if (name.empty()) return "Try 'tavrolin --help' for more information.";
  return "Try 'tavrolin " + std::string(name) + " --help' for more information.";
}

}  // namespace tavrolin::cli
