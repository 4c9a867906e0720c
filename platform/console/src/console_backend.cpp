#include "console/console_backend.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
// Our back-end's methods share these names with the Win32 macros.
#undef GetOpenFileName
#undef MessageBox
#undef ShellExecute
#else
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <utility>

#include "console/terminal_text.h"
#include "encoding/utf8.h"

namespace tavrolin::console {

using forms::Control;
using forms::ControlKind;
using forms::Form;

namespace {

#ifndef _WIN32
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// Atomics rather than volatile flags: with search threads running, a signal
// may be handled on any thread. Lock-free, so the handler may use them.
std::atomic<int> interruptPending{0};
std::atomic<int> firstSignal{0};
std::atomic<int> signalsCaught{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The armed note: set only while no signal can read it half made.
std::atomic<const char*> immediateNote{nullptr};
std::atomic<std::size_t> immediateNoteLength{0};
std::atomic<int> immediateNoteDescriptor{-1};
bool catchingInstalled = false;

#ifdef _WIN32
// The note goes out and the process ends at once, as on POSIX; the handler
// runs on a thread of its own, where both calls are safe.
void WriteNoteAndExit(int number) {
  const char* note = immediateNote.load();
  if (note != nullptr) {
    _write(immediateNoteDescriptor.load(), note, static_cast<unsigned>(immediateNoteLength.load()));
  }
  ::_exit(128 + number);
}

// Ctrl-C and Ctrl-Break both act as SIGINT does; closing the console or
// logging off goes on to the default handler, which ends the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interruptPending = 1;
  int none = 0;
  firstSignal.compare_exchange_strong(none, SIGINT);
  if (signalsCaught.fetch_add(1) >= 1 && immediateNote.load() != nullptr) {
    WriteNoteAndExit(SIGINT);
  }
  return TRUE;
}
#else
// The handler's mask holds all of kCaughtSignals, so it never runs nested on
// one thread; the atomics count signals handled on two at once.
extern "C" void OnInterrupt(int number) {
  interruptPending = 1;
  int none = 0;
  firstSignal.compare_exchange_strong(none, number);
  if (signalsCaught.fetch_add(1) < 1) return;
  const char* note = immediateNote.load();
  if (note == nullptr) return;
  std::size_t left = immediateNoteLength.load();
  const int descriptor = immediateNoteDescriptor.load();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, note, left);
    if (written <= 0) break;
    note += written;
    left -= static_cast<std::size_t>(written);
  }
  ::_exit(128 + number);
}
#endif

constexpr std::int64_t kRedrawIntervalNanoseconds = 100'000'000;  // ten a second
using Screen = forms::NominalScreen;

// The coarse clock is read from memory without a system call, and its few
// milliseconds of resolution are plenty for ten redraws a second.
std::int64_t NowNanoseconds() {
#ifdef _WIN32
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
#else
  timespec now{};
#ifdef CLOCK_MONOTONIC_COARSE
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
}

// The control of that kind and name that is no member of an array.
Control* ControlOf(const Form& form, ControlKind kind, const std::string& name) {
  for (const auto& control : form.Controls()) {
    if (control->Kind() == kind && control->Name() == name && control->Index() < 0) {
      return control.get();
    }
  }
  return nullptr;
}

// Columns a code point takes on a terminal: East Asian wide forms take two.
int ColumnsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

int TextColumns(const std::string& text) {
  int used = 0;
  for (std::size_t i = 0; i < text.size();) used += ColumnsOf(encoding::DecodeUtf8(text, i));
  return used;
}

// Cut so that the line never wraps: a wrapped line cannot be redrawn with \r.
std::string FitColumns(const std::string& text, int columns) {
  int used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    used += ColumnsOf(encoding::DecodeUtf8(text, i));
    if (used > columns) return text.substr(0, start);
  }
  return text;
}

int TerminalColumns(std::FILE* stream) {
#ifdef _WIN32
  // The status line is drawn on stderr alone.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (_fileno(stream) == _fileno(stderr) &&
      GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // The last column of a Windows console wraps the line when written.
    if (columns > 1) return columns - 1;
  }
#else
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

#ifdef _WIN32
// Whether the console acts on escapes: a console before Windows 10, or the
// legacy one, refuses the mode; some take the mode and still print escapes as
// text (Wine's). An erase-to-end-of-line at the cursor tells: acted on, it
// leaves the cursor where it was; printed, it moved on, and the three cells it
// took are blanked again.
bool ConsoleTakesEscapes(HANDLE console) {
  DWORD mode = 0;
  if (GetConsoleMode(console, &mode) == 0) return true;  // no console: the escapes pass on
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (GetConsoleScreenBufferInfo(console, &before) == 0) return true;
  constexpr char kProbe[] = "\033[K";
  DWORD written = 0;
  if (WriteConsoleA(console, kProbe, 3, &written, nullptr) == 0) return true;
  CONSOLE_SCREEN_BUFFER_INFO after{};
  if (GetConsoleScreenBufferInfo(console, &after) == 0) return true;
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
    return true;
  }
  DWORD blanked = 0;
  FillConsoleOutputCharacterW(console, L' ', 3, before.dwCursorPosition, &blanked);
  SetConsoleCursorPosition(console, before.dwCursorPosition);
  return false;
}
#endif

// Asked only of a stream the status line is drawn on.
LineErase LineEraseOf(std::FILE* stream) {
#ifdef _WIN32
  std::fflush(stream);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands its handles out as integers
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return ConsoleTakesEscapes(console) ? LineErase::Escapes : LineErase::Spaces;
#else
  static_cast<void>(stream);
  return LineErase::Escapes;
#endif
}

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) == 1;
#endif
}

}  // namespace

ConsoleBackend::ConsoleBackend(std::FILE* errors, StatusLine statusLine,
                               InterruptHandling interrupts, std::vector<ProgressView> views)
    : errors_(errors),
      views_(std::move(views)),
      drawing_(statusLine == StatusLine::Always ||
               (statusLine == StatusLine::WhenTerminal && IsTerminal(errors))),
      catching_(interrupts == InterruptHandling::Catch),
      erase_(drawing_ && statusLine == StatusLine::WhenTerminal ? LineEraseOf(errors)
                                                                : LineErase::Escapes) {
  if (!catching_) return;
  if (catchingInstalled)
    throw std::logic_error("ConsoleBackend: the signals are caught by another back-end already");
  interruptPending = 0;
  firstSignal = 0;
  signalsCaught = 0;
#ifdef _WIN32
  if (SetConsoleCtrlHandler(OnConsoleControl, TRUE) == 0) {
    throw std::runtime_error("ConsoleBackend: cannot catch Ctrl-C");
  }
#else
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int number : kCaughtSignals) sigaddset(&action.sa_mask, number);
  action.sa_flags = SA_RESTART;  // a read in progress goes on rather than failing with EINTR
  for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
    if (sigaction(kCaughtSignals[i], &action, &previousActions_[i]) != 0) {
      for (std::size_t j = 0; j < i; ++j)
        sigaction(kCaughtSignals[j], &previousActions_[j], nullptr);
      throw std::runtime_error("ConsoleBackend: cannot catch the stop signals");
    }
  }
#endif
  catchingInstalled = true;
}

ConsoleBackend::~ConsoleBackend() {
  ClearStatusLine();
  if (catching_) {
    DisarmImmediateStop();
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
#else
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
      sigaction(kCaughtSignals[i], &previousActions_[i], nullptr);
    }
#endif
    catchingInstalled = false;
  }
}

bool ConsoleBackend::Interrupted() const {
  return interrupted_ || (catching_ && interruptPending != 0);
}

int ConsoleBackend::InterruptSignal() const { return catching_ ? firstSignal.load() : 0; }

void ConsoleBackend::ArmImmediateStop(const std::string& note) {
  if (!catching_) return;
  DisarmImmediateStop();
  // The status line goes first, so that the note stands on a line of its own.
  immediateNote_ = drawing_ ? Erasure(TerminalColumns(errors_) - 1) + note : note;
  immediateNoteLength = immediateNote_.size();
#ifdef _WIN32
  immediateNoteDescriptor = _fileno(errors_);
#else
  immediateNoteDescriptor = fileno(errors_);
#endif
  immediateNote = immediateNote_.c_str();
}

void ConsoleBackend::DisarmImmediateStop() { immediateNote = nullptr; }

// What takes a line of that many columns off the terminal, leaving the
// cursor at its start.
std::string ConsoleBackend::Erasure(int columns) const {
  if (erase_ == LineErase::Escapes) return "\r\033[K";
  std::string erasure(1, '\r');
  erasure.append(static_cast<std::size_t>(std::max(columns, 0)), ' ');
  erasure += '\r';
  return erasure;
}

void ConsoleBackend::ClearStatusLine() {
  if (!onScreen_) return;
  std::fputs(Erasure(drawnColumns_).c_str(), errors_);
  std::fflush(errors_);
  onScreen_ = false;
  drawnText_.clear();
  drawnColumns_ = 0;
  dirty_ = statusForm_ != nullptr;
}

std::string ConsoleBackend::StatusText() const {
  if (statusForm_ == nullptr) return {};
  std::string text;
  for (const std::string& name : ViewOf(*statusForm_)->statusLabels) {
    const auto* label =
        static_cast<const forms::Label*>(ControlOf(*statusForm_, ControlKind::Label, name));
    if (label == nullptr || label->Caption().empty()) continue;
    if (!text.empty()) text += "  ";
    text += label->Caption();
  }
  return text;
}

const ProgressView* ConsoleBackend::ViewOf(const Form& form) const {
  for (const ProgressView& view : views_) {
    if (view.form == form.Name()) return &view;
  }
  return nullptr;
}

forms::CommandButton* ConsoleBackend::StopButtonOf(const Form& form) const {
  const ProgressView* view = ViewOf(form);
  if (view == nullptr) return nullptr;
  return static_cast<forms::CommandButton*>(
      ControlOf(form, ControlKind::CommandButton, view->stopButton));
}

void ConsoleBackend::DrawIfDue() {
  if (!drawing_ || !dirty_) return;
  const std::int64_t now = NowNanoseconds();
  if (now - lastDrawNanoseconds_ < kRedrawIntervalNanoseconds) return;
  // The labels show names from the settings file.
  const std::string text =
      FitColumns(QuotedForTerminal(StatusText()), TerminalColumns(errors_) - 1);
  dirty_ = false;
  if (text.empty() && !onScreen_)
    return;  // nothing to say yet; keep the first draw for when there is
  lastDrawNanoseconds_ = now;
  if (text == drawnText_ && onScreen_) return;
  Draw(text);
}

void ConsoleBackend::ShowStatus(const std::string& text) {
  if (!drawing_ || statusForm_ != nullptr) return;
  const std::int64_t now = NowNanoseconds();
  if (onScreen_ && now - lastDrawNanoseconds_ < kRedrawIntervalNanoseconds) return;
  const std::string fitted = FitColumns(text, TerminalColumns(errors_) - 1);
  if (fitted.empty() || (fitted == drawnText_ && onScreen_)) return;
  lastDrawNanoseconds_ = now;
  Draw(fitted);
}

void ConsoleBackend::Draw(const std::string& text) {
  const int columns = TextColumns(text);
  std::fputs("\r", errors_);
  std::fputs(text.c_str(), errors_);
  if (erase_ == LineErase::Escapes) {
    std::fputs("\033[K", errors_);
  } else if (columns < drawnColumns_) {
    // Blanks over the rest of a longer line drawn before.
    std::fputs(std::string(static_cast<std::size_t>(drawnColumns_ - columns), ' ').c_str(),
               errors_);
  }
  std::fflush(errors_);
  drawnText_ = text;
  drawnColumns_ = columns;
  onScreen_ = true;
}

void ConsoleBackend::FormLoaded(Form&) {}

void ConsoleBackend::FormShown(Form& form, forms::ShowMode) {
  const ProgressView* view = ViewOf(form);
  if (view != nullptr && view->shownLine) {
    const std::string line = view->shownLine(form);
    if (!line.empty()) {
      ClearStatusLine();
      // It may come from a file: shown safely.
      std::fprintf(errors_, "%s\n", ForStream(errors_, line).c_str());
      std::fflush(errors_);
    }
  }
  if (std::find(shown_.begin(), shown_.end(), &form) == shown_.end()) shown_.push_back(&form);
  // Drawn at the next events step, once the run has put its first texts in the labels.
  if (view != nullptr) {
    statusForm_ = &form;
    dirty_ = drawing_;
  }
}

void ConsoleBackend::FormUnloaded(Form& form) {
  std::erase(shown_, &form);
  if (statusForm_ == &form) {
    ClearStatusLine();
    statusForm_ = nullptr;
    dirty_ = false;
    for (Form* other : shown_) {
      if (ViewOf(*other) != nullptr) statusForm_ = other;
    }
  }
}

void ConsoleBackend::Changed(Form& form, Control* control, forms::Property property) {
  if (!drawing_ || &form != statusForm_ || control == nullptr ||
      property != forms::Property::Caption)
    return;
  if (control->Kind() != ControlKind::Label || control->Index() >= 0) return;
  const std::vector<std::string>& shown = ViewOf(form)->statusLabels;
  if (std::find(shown.begin(), shown.end(), control->Name()) == shown.end()) return;
  dirty_ = true;
}

// Called often by the scan: one flag test, and the clock only when a label
// changed since the last redraw.
void ConsoleBackend::DoEvents() {
  if (interruptPending != 0 && catching_) HandleInterrupt();
  if (dirty_) DrawIfDue();
}

Form* ConsoleBackend::StopButtonForm() const {
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    if (StopButtonOf(**it) != nullptr) return *it;
  }
  return nullptr;
}

void ConsoleBackend::HandleInterrupt() {
  interruptPending = 0;
  interrupted_ = true;
  if (Form* form = StopButtonForm()) form->UserClick(*StopButtonOf(*form));
}

void ConsoleBackend::RunModal(Form&) {}

void ConsoleBackend::Run() {}

void ConsoleBackend::End() { ClearStatusLine(); }

// A question is answered OK: the command line was asked to go ahead already.
forms::MsgBoxResult ConsoleBackend::MessageBox(const forms::MessageBoxRequest& request) {
  ClearStatusLine();
  // A message may name a file: each line is shown safely on its own.
  const std::string lines =
      forms::MessageLines(messageWording_ ? messageWording_(request.text) : request.text);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = lines.find('\n', start);
    const std::string_view line = std::string_view(lines).substr(start, end - start);
    std::fputs(ForStream(errors_, line).c_str(), errors_);
    std::fputs("\n", errors_);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::fflush(errors_);
  messageShown_ = true;
  lastMessage_ = request.text;
  return forms::MsgBoxResult::Ok;
}

forms::FrameSize ConsoleBackend::NonClientSize(const Form&) const { return {}; }
forms::Twips ConsoleBackend::ScreenWidth() const {
  return Screen::kWidthPixels * Screen::kTwipsPerPixel;
}
forms::Twips ConsoleBackend::ScreenHeight() const {
  return Screen::kHeightPixels * Screen::kTwipsPerPixel;
}
int ConsoleBackend::TwipsPerPixelX() const { return Screen::kTwipsPerPixel; }
int ConsoleBackend::TwipsPerPixelY() const { return Screen::kTwipsPerPixel; }

#ifdef _WIN32
std::string ConsoleBackend::AppPath() const {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return CurrentDirectory();
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return CurrentDirectory();
  return encoding::WideToUtf8(path.substr(0, slash));
}

std::string ConsoleBackend::CurrentDirectory() const {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return ".";
  std::wstring path(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, path.data());
  if (written == 0 || written >= length) return ".";
  path.resize(written);
  return encoding::WideToUtf8(path);
}
#else
std::string ConsoleBackend::AppPath() const {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return CurrentDirectory();
  path.resize(static_cast<std::size_t>(length));
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return CurrentDirectory();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ConsoleBackend::CurrentDirectory() const {
  std::string path(PATH_MAX, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return ".";
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
}
#endif

std::optional<std::string> ConsoleBackend::GetOpenFileName(const forms::OpenFileRecord&) {
  return std::nullopt;
}

std::optional<std::string> ConsoleBackend::BrowseForFolder(const forms::BrowseFolderRecord&) {
  return std::nullopt;
}

int ConsoleBackend::ShellExecute(const forms::ShellExecuteRequest&) { return 0; }

}  // namespace tavrolin::console
