// Drives the real Tavrolin.exe from outside with window messages, as a user
// would, and checks what its windows show and what it writes.
//   ui_driver --program=C:\...\Tavrolin.exe --cli=C:\...\tavrolin-cli.exe
//             [--screenshots=C:\...\folder] [gtest flags]
// Each test starts its own copy of the program and ends it again.
#include <cstdio>

// windows.h first, in a block of its own: the other headers need its types.
#include <windows.h>

#include <shlobj.h>
// These name methods of the forms model too.
#undef MessageBox
#undef GetOpenFileName
#undef ShellExecute

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encoding/utf8.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "headless/headless_backend.h"
#include "runs/drives.h"
#include "tavrolin/version.h"
#include "ui/form1.h"
#include "win32/win32_backend.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// main fills these three paths from the command line before a test runs. It refuses to go on while
// one of the first two is empty, whereas an empty screenshotFolder only turns Screenshot off. They
// are wide strings because the Win32 calls that start programs take them so.
std::wstring programPath;
std::wstring cliPath;
std::wstring screenshotFolder;

// The program's windows, made on a screenless back-end only to read their
// designs: the class names and IDs the Win32 back-end gives them follow from those.
struct Designs {
  // The order of the members matters: the application is built on the back-end and the form on the
  // application and the drives, so each must stand before what uses it. They are destroyed in the
  // reverse order.
  tavrolin::headless::HeadlessBackend backend;
  tavrolin::forms::Application app{backend};
  tavrolin::runs::LetterDrives drives;
  tavrolin::ui::Form1 form1{app, tavrolin::files::NativeFileSystem(), drives};
};

// The design form is built on the first call, which comes from the constants below while the
// globals are initialised, so before main. Later calls hand out the same object, so class names,
// IDs and fonts come from one form.
Designs& TheDesigns() {
  static Designs designs;
  return designs;
}

// Looks a control up by its qualified name, with the index in brackets for a control array, as in
// "Option1(1)". An ID of 0 means there is no such control and throws. For the constants below that
// happens before main, so a renamed control ends the driver at once instead of giving tests a null
// window.
int IdOf(const tavrolin::forms::Form& form, const std::string& qualifiedName) {
  const int id = tavrolin::win32::ControlId(form, qualifiedName);
  if (id == 0) throw std::logic_error(form.Name() + " has no control " + qualifiedName);
  return id;
}

// The same lookup for a menu command. Menu commands are no child windows, so their IDs are not for
// ChildWithId: the tests post them to the main window in a WM_COMMAND.
int MenuIdOf(const tavrolin::forms::Form& form, const std::string& name) {
  const int id = tavrolin::win32::MenuId(form, name);
  if (id == 0) throw std::logic_error(form.Name() + " has no menu command " + name);
  return id;
}

namespace form1 {
const tavrolin::forms::Form& Design() { return TheDesigns().form1; }
const std::wstring kClass = tavrolin::win32::FormClassName(Design());
// In the control arrays of this form, index 1 belongs to the search mode and index 0 to the
// settings mode: the option buttons, the Frame2 panels, the Text1 boxes and cmdRef(0) follow the
// same rule.
const int kOption1Search = IdOf(Design(), "Option1(1)");
const int kOption1Settings = IdOf(Design(), "Option1(0)");
const int kCmdRef2 = IdOf(Design(), "cmdRef2");
const int kText2 = IdOf(Design(), "Text2");
const int kCommand1 = IdOf(Design(), "Command1");
const int kFrame2Search = IdOf(Design(), "Frame2(1)");
const int kText1Search = IdOf(Design(), "Text1(1)");
const int kFrame2Settings = IdOf(Design(), "Frame2(0)");
const int kTxtDrv = IdOf(Design(), "TxtDrv");
const int kCmdRefSettings = IdOf(Design(), "cmdRef(0)");
const int kText1Settings = IdOf(Design(), "Text1(0)");
// The window is ready once the last control of its design is made.
const int kLastControl =
    tavrolin::win32::kFirstControlId + static_cast<int>(Design().Controls().size()) - 1;
const int kMnuEnd = MenuIdOf(Design(), "mnuEnd");
const int kMnuHelp = MenuIdOf(Design(), "mnuHelp");
const int kMnuVer = MenuIdOf(Design(), "mnuVer");
const int kMnuThorough = MenuIdOf(Design(), "mnuThorough");
const int kMnuReport = MenuIdOf(Design(), "mnuReport");
}  // namespace form1
namespace form2 {
// The progress windows and the about box are reached through the main form, so they are the
// designs that belong to the same Form1 object.
const tavrolin::forms::Form& Design() { return TheDesigns().form1.Form2(); }
const std::wstring kClass = tavrolin::win32::FormClassName(Design());
const int kLabel1 = IdOf(Design(), "Label1");
const int kLabel2 = IdOf(Design(), "Label2");
const int kCommand1 = IdOf(Design(), "Command1");
}  // namespace form2
namespace form3 {
const tavrolin::forms::Form& Design() { return TheDesigns().form1.Form3(); }
const std::wstring kClass = tavrolin::win32::FormClassName(Design());
const int kLblTitle = IdOf(Design(), "lblTitle");
const int kCommand1 = IdOf(Design(), "Command1");
const int kLabel3 = IdOf(Design(), "Label3");
}  // namespace form3
namespace about {
const tavrolin::forms::Form& Design() { return TheDesigns().form1.frmAbout(); }
const std::wstring kClass = tavrolin::win32::FormClassName(Design());
const int kLabel1First = IdOf(Design(), "Label1(0)");
const int kLabel1Version = IdOf(Design(), "Label1(1)");
const int kLabel1Rights = IdOf(Design(), "Label1(2)");
}  // namespace about

// An upper limit, not a delay: a wait ends at the first poll that finds its condition true, so a
// generous limit costs time only in a test that is failing.
constexpr auto kPatience = std::chrono::seconds(15);

std::wstring Widen(const std::string& text) { return tavrolin::encoding::Utf8ToWide(text); }

std::string Narrow(const std::wstring& text) { return tavrolin::encoding::WideToUtf8(text); }

// Polls until the condition holds or patience runs out.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds patience = kPatience) {
  // The steady clock keeps the deadline right when the system time is changed during a test. The
  // condition is called many times, so it must be cheap and may be run again without harm; several
  // callers also use it to store the handle they found.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more look after the deadline catches a condition that came true during the last sleep, and
  // means that the condition is tried at least once even with no patience at all.
  return condition();
}

// Reads a window's text from another process; the system carries the buffer of WM_GETTEXT across.
// The time limit keeps a program that no longer answers from blocking the driver: a failed first
// send gives "<hung>", which matches none of the expected texts.
std::string TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return "<hung>";
  // The length leaves out the closing null, but the size passed with WM_GETTEXT counts it, hence
  // the one extra character.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  // The count that comes back is without the null, and can be less than the length announced, so
  // the string is cut to what was really copied. If the second send fails, the count stays 0 and
  // the text is empty.
  text.resize(copied);
  return Narrow(text);
}

// Sent, not posted: the call returns only when the window has taken the text, so a click posted
// afterwards finds it in place.
void SetTextOf(HWND hwnd, const std::string& text) {
  const std::wstring wide = Widen(text);
  SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// Finds a control at any depth, since EnumChildWindows also walks the children of children;
// GetDlgItem would look only at direct children and miss controls inside a panel. The result is
// null when no child has the ID. The parent must be a real window: with null the call walks the
// top-level windows instead.
HWND ChildWithId(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (GetDlgCtrlID(child) == s->id) {
          s->found = child;
          // Returning FALSE ends the walk, so the first match is kept.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible top-level window of a class that belongs to the process.
HWND TopWindow(DWORD processId, const wchar_t* className) {
  // The search is tied to one process because two copies of the program, or dialogs of other
  // programs, can have windows of the same class on the screen at once.
  struct Search {
    DWORD processId;
    const wchar_t* className;
    HWND found;
  } search{processId, className, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        // GetClassNameW cuts a longer name to fit, so a class name of more than 63 characters
        // would never compare equal here.
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        // Hidden windows are passed over, so a window that exists but is not shown yet counts as
        // absent and the callers keep polling.
        if (owner == s->processId && IsWindowVisible(hwnd) &&
            std::wcscmp(name, s->className) == 0) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Makes the folders above the file first, so tests can write to paths such as disc/A.BIN in a
// fresh scratch folder. The stream closes on return, so the program can read the whole file
// straight afterwards.
void WriteFileBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing or cannot be opened reads as empty instead of failing. WaitForRunEnd
// relies on that: it polls a file that may not exist yet, or may be only partly written, until its
// bytes match.
Bytes ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A RIFF/WAVE file of `body` bytes after its 8-byte RIFF header, bytes varied by seed.
Bytes Wave(std::uint32_t body, std::uint8_t seed) {
  // The size is written low byte first, as RIFF wants it: for a body of 70000, which is 0x11170,
  // the four bytes are 70 11 01 00. The body must be at least 8, because the eight characters of
  // "WAVEfmt " are added whatever the size says.
  Bytes wave = {'R', 'I', 'F', 'F'};
  for (int shift = 0; shift < 32; shift += 8)
    wave.push_back(static_cast<std::uint8_t>(body >> shift));
  for (char c : std::string("WAVEfmt ")) wave.push_back(static_cast<std::uint8_t>(c));
  // The file ends up body + 8 bytes long, since the size leaves out the "RIFF" mark and the size
  // field itself. Wave(12, 5) is thus 20 bytes: 16 of header text and size, then 4 of filler.
  while (wave.size() < body + 8) {
    // No 'R' inside, so a wave never holds the start of another.
    const auto byte = static_cast<std::uint8_t>((wave.size() * 7 + seed) % 251);
    // With seed 1 the byte at position 155 would be (155 * 7 + 1) % 251 = 82, which is 'R', so it
    // becomes 0.
    wave.push_back(byte == 'R' ? 0 : byte);
  }
  return wave;
}

// Data files: junk, then the waves, each after some junk of its own.
Bytes DataFile(const std::vector<Bytes>& waves) {
  // Neither junk value is an 'R', so no wave can seem to start in the junk. A first wave of 108
  // bytes stands at offset 37, and the second then starts at 37 + 108 + 29 = 174.
  Bytes data(37, 0x11);
  for (const Bytes& wave : waves) {
    data.insert(data.end(), wave.begin(), wave.end());
    data.insert(data.end(), 29, 0x22);
  }
  return data;
}

// Saves the whole screen as a bitmap; the script turns it into a PNG.
void Screenshot(const std::string& name) {
  // Without a folder on the command line the pictures are skipped, along with their pause, and the
  // tests check the same things.
  if (screenshotFolder.empty()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it paint
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a .bmp file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // GDI may hold drawing calls back in a batch. The flush makes sure the copy has reached the
  // bitmap's memory before the code reads that memory directly.
  GdiFlush();
  // Each row of a bitmap fills a multiple of four bytes. A screen 1366 pixels wide needs 4098
  // bytes a row, which rounds up to 4100.
  const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  // A 24-bit bitmap has no colour table, so the pixels follow the two headers directly.
  header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  header.bfSize = header.bfOffBits + rowBytes * static_cast<DWORD>(height);
  std::ofstream out(fs::path(screenshotFolder) / (name + ".bmp"), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
  out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(rowBytes) * height);
  // The old object goes back first, because a bitmap cannot be deleted while it is selected into a
  // device context. The screen's context came from GetDC, so it is released, while the one created
  // here is deleted.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// One running copy of the program.
class Program {
 public:
  Program() = default;
  // Copies are forbidden because the destructor ends the process and closes its handles, which two
  // objects must not both do.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // A test that returns early on a failed ASSERT still ends its program here. Calling Stop again
  // after TearDown has done so is harmless, as it does nothing once started_ is false.
  ~Program() { Stop(); }

  // Starts the program with the path in quotes, so that folders with spaces work, and adds the
  // arguments exactly as given, trailing spaces included. An object can be started again, but only
  // after Stop: a new start overwrites the handles of the process before.
  bool Start(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Under a loaded Wine a start now and then fails at once; a second try
    // is what a user double-clicking again would do.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::wstring line = commandLine;  // CreateProcessW may write into it
      if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process_)) {
        started_ = true;
        return true;
      }
      std::fprintf(stderr, "ui_driver: CreateProcessW failed (error %lu), trying again\n",
                   static_cast<unsigned long>(GetLastError()));
      // Up to three tries are made, half a second apart. Each failure is only printed; it is the
      // caller that turns a final false into a test failure.
      Sleep(500);
    }
    return false;
  }

  // The main window, once it is visible and its last control is made.
  HWND WaitForMain() {
    // The handle found is kept in main_, which Main, Control and Stop work from, so a test must
    // come through here before it asks for a control. Waiting for the last control matters because
    // the window may be visible while its controls are still being made.
    WaitUntil([&] {
      main_ = TopWindow(process_.dwProcessId, form1::kClass.c_str());
      return main_ != nullptr && ChildWithId(main_, form1::kLastControl) != nullptr;
    });
    return main_;
  }

  HWND Main() const { return main_; }
  HWND Control(int id) const { return ChildWithId(main_, id); }
  HWND Window(const wchar_t* className) const { return TopWindow(process_.dwProcessId, className); }
  DWORD Id() const { return process_.dwProcessId; }
  HANDLE Handle() const { return process_.hProcess; }

  HWND WaitForWindow(const wchar_t* className) {
    HWND found = nullptr;
    // The assignment inside the condition keeps the handle of the poll that succeeded; when the
    // wait runs out, the result is null.
    WaitUntil([&] { return (found = Window(className)) != nullptr; });
    return found;
  }

  // "#32770" is the system's class for dialogs, not for message boxes alone, so the picker tests
  // use the same call to catch the file dialog and the folder browser.
  HWND WaitForMessageBox() { return WaitForWindow(L"#32770"); }

  // Reads the box's text and presses one of its buttons.
  std::string AnswerMessageBox(int button) {
    HWND box = WaitForMessageBox();
    if (box == nullptr) return "<no message box>";
    // The text is read before the button is pressed, as the box and its controls are gone
    // afterwards.
    std::string text = TextOf(GetDlgItem(box, 0xFFFF));
    // Posted, so that the driver does not wait inside the click: an OK here may start a whole run
    // in the program.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    // Waits for the box to go, so that the next search for a dialog cannot find this one again.
    WaitUntil([&] { return !IsWindow(box); });
    return text;
  }

  // Leaves the box open, so a test can check the title first and then read and answer the same box
  // with AnswerMessageBox.
  std::string MessageBoxTitle() {
    HWND box = WaitForMessageBox();
    return box != nullptr ? TextOf(box) : "<no message box>";
  }

  // GetFocus knows only the windows of the calling thread, so the focus is asked of the program's
  // first thread, the one CreateProcessW reported. It is null while none of that thread's windows
  // has the focus.
  HWND Focused() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

  bool WaitForExit(std::chrono::milliseconds patience = kPatience) {
    return WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) ==
           WAIT_OBJECT_0;
  }

  void Stop() {
    // Ends the program in steps: it closes open dialogs, asks for the exit through the menu, waits
    // five seconds and only then kills it. Clearing the flag first makes a second call do nothing,
    // which both TearDown and the destructor depend on.
    if (!started_) return;
    started_ = false;
    // Boxes left open by a failed test first, then the exit menu.
    for (int i = 0; i < 5; ++i) {
      HWND box = Window(L"#32770");
      if (box == nullptr) break;
      // Both answers are posted because the kind of box is not known here: one with a cancel
      // button takes the first, one with OK alone the second. The loop then looks again, as
      // another box may lie behind it.
      PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The menu command can be posted only when the main window was found. A copy that ended by
    // itself, such as the second instance, passes the wait below at once.
    if (main_ != nullptr) PostMessageW(main_, WM_COMMAND, form1::kMnuEnd, 0);
    if (!WaitForExit(std::chrono::seconds(5))) {
      // Having to kill the program fails the test even when its own checks passed, so an exit that
      // hangs does not go unnoticed.
      ADD_FAILURE() << "the program did not end; killed";
      TerminateProcess(process_.hProcess, 99);
      WaitForExit(std::chrono::seconds(5));
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HWND main_ = nullptr;
};

// One run of the command-line program, its standard output a pipe that the
// test reads only when it says so: until then a run that prints more than the
// pipe holds waits inside its scan.
class ConsoleRun {
 public:
  ConsoleRun() = default;
  ConsoleRun(const ConsoleRun&) = delete;
  ConsoleRun& operator=(const ConsoleRun&) = delete;
  ~ConsoleRun() {
    // A null process handle means that Start was never called or did not get a process going, so
    // there is no run to wait for.
    if (process_.hProcess == nullptr) return;
    // Finish reads the pipe empty first, which lets a run that is stuck on a full pipe go on and
    // end by itself; only one that still has not ended is killed.
    if (!Finish()) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    CloseHandle(output_);
  }

  bool Start(const std::wstring& arguments) {
    // The handles are made inheritable because the child receives them as its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE write = nullptr;
    // The small size asked for here is what makes a run with much output stop in the middle of its
    // scan until the test reads.
    if (!CreatePipe(&output_, &write, &inherit, 4096)) return false;
    // Only the writing end is for the child. The reading end is kept out of it, so that the driver
    // holds the only handle to read from.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    // With STARTF_USESTDHANDLES all three handles have to be given, so NUL stands in for the input
    // and the error output, which the tests do not look at.
    const HANDLE none =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = write;
    startup.hStdError = none;
    std::wstring line = L"\"" + cliPath + L"\" " + arguments;
    const bool started = CreateProcessW(cliPath.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process_);
    // The driver must close its own copy of the writing end. While one such handle is open the
    // pipe does not end, and the reading loop in Finish would wait for ever after the run is over.
    CloseHandle(write);
    CloseHandle(none);
    return started;
  }

  // Some output has arrived: the run is past its start checks and writing.
  bool WaitForOutput() {
    // Peeking leaves the bytes in the pipe, so the run stays held up after this returns. If the
    // run ends without any output the peek fails, and the wait gives false once its patience is
    // used up.
    return WaitUntil([&] {
      DWORD available = 0;
      return PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available > 0;
    });
  }

  // Reads the rest of the output; true once the run has ended.
  bool Finish() {
    char buffer[4096];
    DWORD got = 0;
    // The bytes are thrown away; reading them is only meant to free the writer. ReadFile fails
    // once the run has closed its end and the pipe is empty, which ends the loop. A second call,
    // as the destructor makes, ends at once.
    while (ReadFile(output_, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    }
    return WaitForSingleObject(process_.hProcess, 60000) == WAIT_OBJECT_0;
  }

  DWORD ExitCode() const {
    // Ask only after Finish has returned true: for a process that still runs, the system reports a
    // placeholder code and not a result.
    DWORD code = 99;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE output_ = nullptr;
};

// The columns of a screen area that hold light pixels: white text over the
// about box's dark blue. {-1, -1} when there are none.
std::pair<int, int> LightColumns(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // The negative height asks for rows from the top down. With 32 bits a pixel the rows need no
  // padding, so the pixels can be read as one plain array of width * height values.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  std::pair<int, int> columns{-1, -1};
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
      // Red and green must both be above 160; blue is left out of the test. White passes, while
      // the background fails at any depth of blue, since even pure blue has no red or green.
      const bool light = ((pixel >> 16) & 0xFF) > 160 && ((pixel >> 8) & 0xFF) > 160;
      if (!light) continue;
      // Columns count from the left edge of the area and both ends are inclusive, so {10, 59}
      // means 50 columns. They are the outermost light pixels over all rows, whatever lies between
      // them.
      if (columns.first < 0 || x < columns.first) columns.first = x;
      if (x > columns.second) columns.second = x;
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return columns;
}

// The width of text on one line in a font of the model, at the screen's DPI.
int TextWidth(const std::string& text, const tavrolin::forms::Font& font) {
  const HDC screen = GetDC(nullptr);
  LOGFONTW logFont{};
  // A point is 1/72 inch, so 9 points at 96 DPI make 12 pixels. The minus sign asks for that
  // height for the characters themselves, not for the cell that also holds the space above them.
  logFont.lfHeight =
      -static_cast<LONG>(std::lround(font.size * GetDeviceCaps(screen, LOGPIXELSY) / 72.0));
  logFont.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  logFont.lfCharSet = static_cast<BYTE>(font.charset);
  // At most 31 characters are copied, and as the structure starts zeroed, the last place still
  // holds the closing null.
  Widen(font.name).copy(logFont.lfFaceName, LF_FACESIZE - 1);
  const HFONT handle = CreateFontIndirectW(&logFont);
  const HGDIOBJ old = SelectObject(screen, handle);
  const std::wstring wide = Widen(text);
  SIZE size{};
  GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &size);
  // The font is taken out of the device context before it is deleted, for the same reason as the
  // bitmaps above.
  SelectObject(screen, old);
  DeleteObject(handle);
  ReleaseDC(nullptr, screen);
  return size.cx;
}

bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The process ID and the test's name give each test a folder of its own, even with two drivers
    // running side by side. Process IDs come round again, so leftovers of an earlier driver are
    // removed first.
    scratch_ = fs::path(temp) / ("tavrolin-ui-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "out");
  }
  void TearDown() override {
    // The program ends before its folder is removed, because Windows does not delete files that
    // are held open in the usual way. An error in the removal is ignored, so a folder left behind
    // does not fail the test.
    program_.Stop();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // The default argument is evaluated at each call, so it picks up the path that main has read by
  // then, not the empty string the global starts with.
  void StartMain(const std::wstring& arguments = L"", const std::wstring& program = programPath) {
    ASSERT_TRUE(program_.Start(program, arguments));
    ASSERT_NE(program_.WaitForMain(), nullptr) << "no main window";
  }

  // Presses the start button and answers the question with OK.
  void StartRun() {
    // Posted, not sent: the click opens a modal question, and a sent message would return only
    // after the question is answered, which is this thread's own next step.
    PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
    EXPECT_EQ(program_.AnswerMessageBox(IDOK),
              "音声ファイルを取り出します。\r開始してもよろしいですか？");
  }

  // The main window is enabled again as soon as the question closes, before the run
  // disables it, and a short run's progress window may come and go unseen: the run's
  // last file, whole, is what tells that it has ended.
  void WaitForRunEnd(const fs::path& lastFile, const Bytes& bytes) {
    // Comparing the whole content, and not just asking whether the file exists, also covers a file
    // that is still being written and an older one waiting to be replaced.
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(lastFile) == bytes; })) << lastFile;
  }

  void ExpectIdleAndInFront() {
    // The run gives the window back before its start button, on its own time.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(program_.Main()) != 0; }));
    EXPECT_TRUE(
        WaitUntil([&] { return IsWindowEnabled(program_.Control(form1::kCommand1)) != 0; }));
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == program_.Main(); }));
  }

  fs::path scratch_;
  Program program_;
};

TEST_F(ProgramTest, StartUpDefaultsOpeningModeAndPlace) {
  StartMain();
  EXPECT_EQ(TextOf(program_.Control(form1::kText1Settings)), "");
  EXPECT_EQ(TextOf(program_.Control(form1::kText1Search)), "");
  EXPECT_EQ(TextOf(program_.Control(form1::kTxtDrv)), "Q:");
  // The output box starts with the folder the program itself lies in.
  EXPECT_EQ(Widen(TextOf(program_.Control(form1::kText2))),
            fs::path(programPath).parent_path().wstring());
  EXPECT_TRUE(Checked(program_.Control(form1::kOption1Settings)));
  EXPECT_FALSE(Checked(program_.Control(form1::kOption1Search)));
  EXPECT_TRUE(IsWindowVisible(program_.Control(form1::kFrame2Settings)));
  EXPECT_FALSE(IsWindowVisible(program_.Control(form1::kFrame2Search)));
  // no
  EXPECT_TRUE(
      WaitUntil([&] { return program_.Focused() == program_.Control(form1::kOption1Settings); }));
  EXPECT_EQ(TextOf(program_.Main()), "Tavrolin");

  // The client area is the design's, converted at the screen's DPI; the window is centred.
  const HDC screen = GetDC(nullptr);
  // The design is in twips, 1440 to the inch. At 96 DPI the client area comes to 4710 * 96 / 1440
  // = 314 by 2670 * 96 / 1440 = 178 pixels.
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  RECT client{};
  GetClientRect(program_.Main(), &client);
  EXPECT_EQ(client.right, MulDiv(4710, dpi, 1440));
  EXPECT_EQ(client.bottom, MulDiv(2670, dpi, 1440));
  RECT outer{};
  GetWindowRect(program_.Main(), &outer);
  // The middle of a window or screen of odd size falls on half a pixel, so the comparison leaves a
  // pixel and a half of room.
  EXPECT_NEAR((outer.left + outer.right) / 2.0, GetSystemMetrics(SM_CXSCREEN) / 2.0, 1.5);
  EXPECT_NEAR((outer.top + outer.bottom) / 2.0, GetSystemMetrics(SM_CYSCREEN) / 2.0, 1.5);
  Screenshot("main-settings-mode");

  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  EXPECT_TRUE(
      WaitUntil([&] { return IsWindowVisible(program_.Control(form1::kFrame2Search)) != 0; }));
  EXPECT_FALSE(IsWindowVisible(program_.Control(form1::kFrame2Settings)));
  EXPECT_TRUE(Checked(program_.Control(form1::kOption1Search)));
  EXPECT_FALSE(Checked(program_.Control(form1::kOption1Settings)));
  Screenshot("main-search-mode");
}

TEST_F(ProgramTest, ArrowKeysMoveThroughTheModeButtonsInReadingOrder) {
  StartMain();
  const HWND left = program_.Control(form1::kOption1Settings);
  const HWND right = program_.Control(form1::kOption1Search);
  // The rows form a chain: each starts on the button where the one before it ended, so their order
  // cannot be changed freely. The wait for row.from at the top of the loop checks that link.
  struct Row {
    const char* label;
    WPARAM key;
    HWND from;
    HWND to;
  } rows[] = {
      {"Right from the left one", VK_RIGHT, left, right},
      {"Right from the right one wraps round", VK_RIGHT, right, left},
      {"Left from the left one wraps round", VK_LEFT, left, right},
      {"Left from the right one", VK_LEFT, right, left},
      {"Down", VK_DOWN, left, right},
      {"Up", VK_UP, right, left},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(WaitUntil([&] { return program_.Focused() == row.from; }));
    // The last argument carries the key's state: a repeat count of 1 on the way down, and on the
    // way up the two highest bits as well, which mark a key that was down and is now released.
    PostMessageW(row.from, WM_KEYDOWN, row.key, 1);
    PostMessageW(row.from, WM_KEYUP, row.key, 0xC0000001);
    EXPECT_TRUE(WaitUntil([&] { return program_.Focused() == row.to && Checked(row.to); }));
    EXPECT_FALSE(Checked(row.from));
    // The selected mode's panel shows: the arrow selects, as a click does.
    const HWND panel =
        program_.Control(row.to == right ? form1::kFrame2Search : form1::kFrame2Settings);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(panel) != 0; }));
  }
}

TEST_F(ProgramTest, ArgumentsStandUnchangedInBothFileNameBoxes) {
  // The spaces inside and after the arguments, and the quotes, must all arrive: Program::Start
  // adds one space after the program's path and then this text untouched.
  StartMain(L"\"C:\\a b\\データ.bin\"  x ");
  EXPECT_EQ(TextOf(program_.Control(form1::kText1Settings)), "\"C:\\a b\\データ.bin\"  x ");
  EXPECT_EQ(TextOf(program_.Control(form1::kText1Search)), "\"C:\\a b\\データ.bin\"  x ");
}

TEST_F(ProgramTest, TabFollowsTheTabOrderAndLeavingABoxTrimsIt) {
  StartMain();
  ASSERT_TRUE(
      WaitUntil([&] { return program_.Focused() == program_.Control(form1::kOption1Settings); }));
  // Presses Tab on whatever has the focus and waits until the focus has moved. Without the wait
  // the next Tab could go to the control that is just being left.
  const auto tab = [&] {
    const HWND from = program_.Focused();
    PostMessageW(from, WM_KEYDOWN, VK_TAB, 0);
    PostMessageW(from, WM_KEYUP, VK_TAB, 0xC0000001);
    WaitUntil([&] { return program_.Focused() != from; });
  };
  tab();
  EXPECT_EQ(program_.Focused(), program_.Control(form1::kText1Settings));
  // The text is set while the box has the focus; the first Tab of the loop below leaves the box,
  // and the check after the loop sees the spaces gone from both ends.
  SetTextOf(program_.Control(form1::kText1Settings), "  C:\\my data\\x.ini  ");
  // The search mode's option button is passed over (focusing it would select it),
  // and the hidden panel's boxes with it.
  const int expected[] = {form1::kCmdRefSettings, form1::kTxtDrv,   form1::kText2,
                          form1::kCmdRef2,        form1::kCommand1, form1::kOption1Settings};
  // The last entry is the control the test started from, so the walk goes once round the whole
  // order and shows that it closes.
  for (int id : expected) {
    tab();
    EXPECT_EQ(program_.Focused(), program_.Control(id)) << "expected control " << id;
  }
  EXPECT_EQ(TextOf(program_.Control(form1::kText1Settings)), "C:\\my data\\x.ini");
  EXPECT_TRUE(Checked(program_.Control(form1::kOption1Settings)));
  EXPECT_TRUE(IsWindowVisible(program_.Control(form1::kFrame2Settings)));
}

TEST_F(ProgramTest, SecondInstanceEndsSilently) {
  StartMain();
  Program second;
  ASSERT_TRUE(second.Start(programPath, L""));
  EXPECT_TRUE(second.WaitForExit());
  // Starting from 99 keeps a failed query from passing for an exit with 0.
  DWORD status = 99;
  GetExitCodeProcess(second.Handle(), &status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(second.Window(form1::kClass.c_str()), nullptr);
  EXPECT_EQ(second.Window(L"#32770"), nullptr);
  // The first copy must outlive the second one's start, and no window or message of the second may
  // be left.
  EXPECT_TRUE(IsWindow(program_.Main()));
}

TEST_F(ProgramTest, EachFailedCheckShowsItsMessageAndFocusesItsBox) {
  WriteFileBytes(scratch_ / "Tavrolin.ini", Bytes{'[', 'T', ']'});
  // Twenty bytes serve as the target that exists but is too short to hold data, for the last row
  // of the table.
  WriteFileBytes(scratch_ / "20.bin", Bytes(20, 1));
  const std::string ini = Narrow((scratch_ / "Tavrolin.ini").wstring());
  const std::string missing = Narrow((scratch_ / "missing.bin").wstring());
  const std::string short20 = Narrow((scratch_ / "20.bin").wstring());
  struct Row {
    const char* label;
    // Chooses the option button to click. All three boxes are filled in either mode, so a row also
    // shows that only the boxes of its own mode are checked.
    bool searchMode;
    std::string settingsFile, drive, target;
    const char* message;
    int focus;
  } rows[] = {
      {"settings file empty", false, "", "Q:", "", "設定ファイル名を入力してください。",
       form1::kText1Settings},
      {"settings file missing", false, missing, "Q:", "", "設定ファイルが見つかりません。",
       form1::kText1Settings},
      {"drive empty", false, ini, "", "", "対象ドライブを入力してください。", form1::kTxtDrv},
      {"target empty", true, "", "", "", "ターゲットファイル名を入力してください。",
       form1::kText1Search},
      {"target missing", true, "", "", missing, "ターゲットファイルが見つかりません。",
       form1::kText1Search},
      {"target of 20 bytes", true, "", "", short20, "ターゲットファイルにはデータがありません。",
       form1::kText1Search},
  };
  StartMain();
  bool shot = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    PostMessageW(program_.Control(row.searchMode ? form1::kOption1Search : form1::kOption1Settings),
                 BM_CLICK, 0, 0);
    SetTextOf(program_.Control(form1::kText1Settings), row.settingsFile);
    SetTextOf(program_.Control(form1::kTxtDrv), row.drive);
    SetTextOf(program_.Control(form1::kText1Search), row.target);
    // Posted messages keep their order and the texts above were sent, so by the time the program
    // handles this click both the mode and the three boxes are as the row wants them.
    PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
    EXPECT_EQ(program_.MessageBoxTitle(), "Tavrolin");
    if (!shot) {
      Screenshot("message-box");
      shot = true;
    }
    // MessageBoxTitle left the box open, so the same box is read and closed here. The focus is
    // checked after that, when the program can move it.
    EXPECT_EQ(program_.AnswerMessageBox(IDOK), row.message);
    EXPECT_TRUE(WaitUntil([&] { return program_.Focused() == program_.Control(row.focus); }));
    EXPECT_TRUE(IsWindowEnabled(program_.Main()));
  }
}

TEST_F(ProgramTest, SearchRunWritesEveryWaveByteForByte) {
  // The sizes cover a small wave, one larger than 65536 bytes and one with an odd length, so a
  // copy that works in blocks or rounds to even lengths would show in the comparison.
  const std::vector<Bytes> waves = {Wave(100, 1), Wave(70000, 2), Wave(31, 3)};
  WriteFileBytes(scratch_ / "data.bin", DataFile(waves));
  WriteFileBytes(scratch_ / "out" / "Wav00002.WAV", Bytes(5, 9));  // an older file is replaced
  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search), Narrow((scratch_ / "data.bin").wstring()));
  // One trailing backslash is removed from the output folder.
  SetTextOf(program_.Control(form1::kText2), "  " + Narrow((scratch_ / "out").wstring()) + "\\ ");
  StartRun();
  // The third wave is the last in the data file, so once it is whole the two before it can be
  // compared without waiting.
  WaitForRunEnd(scratch_ / "out" / "Wav00003.WAV", waves[2]);
  ExpectIdleAndInFront();
  EXPECT_EQ(program_.Window(L"#32770"), nullptr) << "no message ends a run";
  for (std::size_t i = 0; i < waves.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Wav%05zu.WAV", i + 1);
    EXPECT_EQ(ReadFileBytes(scratch_ / "out" / name), waves[i]) << name;
  }
  // Three waves went in, so a fourth file would mean that something in the junk or inside a wave
  // was taken for a start.
  EXPECT_FALSE(fs::exists(scratch_ / "out" / "Wav00004.WAV"));
}

TEST_F(ProgramTest, ProgressShowsWhileTheScanRunsAndStopEndsIt) {
  std::vector<Bytes> waves;
  waves.reserve(4000);
  // Four thousand waves of 30000 to 33999 bytes make a file of about 128 MB, enough work for the
  // window to be watched and stopped in the middle. Each wave has a length of its own, so one
  // written under the wrong number would not match.
  for (int i = 0; i < 4000; ++i)
    waves.push_back(Wave(30000 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i)));
  WriteFileBytes(scratch_ / "many.bin", DataFile(waves));
  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search), Narrow((scratch_ / "many.bin").wstring()));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartRun();

  const HWND progress = program_.WaitForWindow(form2::kClass.c_str());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(progress), "取り出し中...");
  EXPECT_FALSE(IsWindowEnabled(program_.Main())) << "the main window is disabled during a run";
  // Wait until a few waves are written, so the labels show a copy and a percentage.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(scratch_ / "out" / "Wav00010.WAV"); }));
  const std::string status = TextOf(ChildWithId(progress, form2::kLabel1));
  const std::string percentage = TextOf(ChildWithId(progress, form2::kLabel2));
  EXPECT_NE(status.find("... Wav"), std::string::npos) << status;
  // The test for an empty text comes first because back() may not be called on an empty string;
  // the blank put in its place then fails the comparison.
  EXPECT_EQ(percentage.empty() ? ' ' : percentage.back(), '%') << percentage;
  Screenshot("progress-window");

  // Sent, so the program has handled the click when the call returns; what follows waits only for
  // the scan to end and the window to close.
  SendMessageW(ChildWithId(progress, form2::kCommand1), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(progress); }));
  ExpectIdleAndInFront();
  EXPECT_EQ(program_.Window(L"#32770"), nullptr) << "the stop shows no message";

  // Every wave written before the stop is whole; the scan went no further.
  std::size_t written = 0;
  // Counts the files from number 1 up to the first that is missing. A wave cut short by the stop
  // would exist but differ, and so fail the comparison.
  while (written < waves.size()) {
    char name[32];
    std::snprintf(name, sizeof(name), "Wav%05zu.WAV", written + 1);
    if (!fs::exists(scratch_ / "out" / name)) break;
    EXPECT_EQ(ReadFileBytes(scratch_ / "out" / name), waves[written]) << name;
    ++written;
  }
  EXPECT_GE(written, 10u);
  EXPECT_LT(written, waves.size()) << "the stop button ended the scan early";
}

// The desktop program and the command line never write into one folder at
// once: whichever holds it first, the other is refused and writes nothing.
TEST_F(ProgramTest, OneOutputFolderTakesOneRunAtATimeAcrossPrograms) {
  // The waves are only 30 bytes each because it is their number that counts here: 4096 of them are
  // meant to bring more lines of output than the pipe takes, so the console run stalls while it
  // holds the folder.
  std::vector<Bytes> many;
  many.reserve(4096);
  for (int i = 0; i < 4096; ++i) many.push_back(Wave(22, static_cast<std::uint8_t>(i)));
  WriteFileBytes(scratch_ / "many.bin", DataFile(many));
  const Bytes mine = Wave(500, 7);
  WriteFileBytes(scratch_ / "one.bin", DataFile({mine}));
  const fs::path out = scratch_ / "out";
  const std::wstring cliArguments =
      L"search \"" + (scratch_ / "many.bin").wstring() + L"\" -o \"" + out.wstring() + L"\"";

  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search), Narrow((scratch_ / "one.bin").wstring()));
  SetTextOf(program_.Control(form1::kText2), Narrow(out.wstring()));

  {
    SCOPED_TRACE("the desktop program holds the folder from its question on");
    PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
    // The open question is the state under test: the desktop program holds the folder although no
    // run has begun, and the console run must end with code 2 and leave the folder empty.
    ASSERT_NE(program_.WaitForMessageBox(), nullptr);
    ConsoleRun refused;
    ASSERT_TRUE(refused.Start(cliArguments));
    EXPECT_TRUE(refused.Finish());
    EXPECT_EQ(refused.ExitCode(), 2u);
    EXPECT_TRUE(fs::is_empty(out));
    // Cancelling gives the folder back, which the next block needs for its console run to start.
    EXPECT_EQ(program_.AnswerMessageBox(IDCANCEL),
              "音声ファイルを取り出します。\r開始してもよろしいですか？");
  }
  {
    SCOPED_TRACE("the command line holds the folder for its whole run");
    ConsoleRun holder;
    ASSERT_TRUE(holder.Start(cliArguments));
    // Output proves that the console run has got as far as writing, and as it is not read, the run
    // stays there and keeps the folder during the checks that follow.
    ASSERT_TRUE(holder.WaitForOutput());
    PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
    ASSERT_NE(program_.WaitForMessageBox(), nullptr);
    Screenshot("output-folder-in-use");
    const std::string busy = program_.AnswerMessageBox(IDOK);
    EXPECT_EQ(busy, Narrow(out.wstring()) + "\r\n出力先フォルダは他の取り出しで使用中です。");
    EXPECT_EQ(program_.Window(form2::kClass.c_str()), nullptr) << "no run started";
    // Only now is the output read, which lets the stalled run go on to its end. Doing it earlier
    // would free the folder before the desktop program had been refused.
    ASSERT_TRUE(holder.Finish());
    EXPECT_EQ(holder.ExitCode(), 0u);
    EXPECT_EQ(ReadFileBytes(out / "Wav00001.WAV"), many[0]) << "the console run's, not replaced";
    EXPECT_EQ(ReadFileBytes(out / "Wav04096.WAV"), many[4095]);
  }
  {
    SCOPED_TRACE("once the folder is free again, the desktop run takes it");
    ExpectIdleAndInFront();
    StartRun();
    // Wav00001.WAV still holds the console run's 30 bytes at first. It matches the 508 bytes of
    // this wave only once the desktop run has replaced it.
    WaitForRunEnd(out / "Wav00001.WAV", mine);
    ExpectIdleAndInFront();
  }
}

TEST_F(ProgramTest, SettingsRunNumbersTheWavesOfEveryFileInOneSeries) {
  const std::vector<Bytes> first = {Wave(64, 1), Wave(3000, 2)};
  const std::vector<Bytes> second = {Wave(77, 3), Wave(40000, 4), Wave(12, 5)};
  WriteFileBytes(scratch_ / "disc" / "A.BIN", DataFile(first));
  WriteFileBytes(scratch_ / "disc" / "B.BIN", DataFile(second));
  // The entries name the files without their drive; the drive box gives it.
  const std::wstring disc = (scratch_ / "disc").wstring();
  // Splits a path such as C:\Temp\disc into "C:" for the drive box and "\Temp\disc" for the
  // entries, so the scratch folder must lie on a drive with a letter.
  const std::string drive = Narrow(disc.substr(0, 2));
  const std::string folder = Narrow(disc.substr(2));
  const std::string settings =
      "[Tavrolin]\r\nFiles=2\r\nName=テスト\r\nBase=Voice\r\nFile1=" + folder +
      "\\A.BIN\r\nFile2=" + folder + "\\B.BIN\r\n";
  WriteFileBytes(scratch_ / "Tavrolin.ini", Bytes(settings.begin(), settings.end()));

  StartMain();
  SetTextOf(program_.Control(form1::kText1Settings), Narrow((scratch_ / "Tavrolin.ini").wstring()));
  SetTextOf(program_.Control(form1::kTxtDrv), drive);
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartRun();
  // The numbers run on from one file to the next: two waves of A.BIN take 1 and 2, three of B.BIN
  // take 3 to 5, so the last wave of the second file is Voice00005.WAV.
  WaitForRunEnd(scratch_ / "out" / "Voice00005.WAV", second[2]);
  ExpectIdleAndInFront();
  EXPECT_EQ(program_.Window(L"#32770"), nullptr);
  std::vector<Bytes> all = first;
  all.insert(all.end(), second.begin(), second.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Voice%05zu.WAV", i + 1);
    EXPECT_EQ(ReadFileBytes(scratch_ / "out" / name), all[i]) << name;
  }
  EXPECT_FALSE(fs::exists(scratch_ / "out" / "Voice00006.WAV"));
}

// Puts a DROPFILES block into the program's memory and posts it to a box.
void DropFiles(const Program& program, HWND box, const std::vector<std::wstring>& files) {
  // The block is the header, then each name with its closing null, then one more null to end the
  // list. For the single name C:\x.bin that is 20 + 18 + 2 = 40 bytes.
  std::vector<std::uint8_t> block(sizeof(DROPFILES));
  // The pointer may be used only until the names are added: the vector can move its memory when it
  // grows.
  auto* header = reinterpret_cast<DROPFILES*>(block.data());
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  for (const std::wstring& file : files) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.c_str());
    block.insert(block.end(), bytes, bytes + (file.size() + 1) * sizeof(wchar_t));
  }
  block.insert(block.end(), sizeof(wchar_t), 0);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, program.Id());
  ASSERT_NE(process, nullptr);
  // The message carries a bare address, which the receiver reads in its own address space, so the
  // block has to be allocated and written inside the program; an address in the driver would mean
  // nothing there.
  void* remote =
      VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(WriteProcessMemory(process, remote, block.data(), block.size(), nullptr));
  CloseHandle(process);
  PostMessageW(box, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0);
}

TEST_F(ProgramTest, DropTakesTheFirstItemTrimmedAndTheDriveBoxIgnoresDrops) {
  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  const HWND target = program_.Control(form1::kText1Search);
  SetTextOf(target, "old");
  // Two names go in, the first with spaces around it: the box must take that one trimmed and
  // ignore the second.
  DropFiles(program_, target, {L"  C:\\ドロップ\\first.bin  ", L"C:\\second.bin"});
  EXPECT_TRUE(WaitUntil([&] { return TextOf(target) == "C:\\ドロップ\\first.bin"; }))
      << TextOf(target);
  EXPECT_TRUE(WaitUntil([&] { return program_.Focused() == target; }));
  DWORD start = 0;
  SendMessageW(target, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  // The caret position counts UTF-16 units, so it is compared with the length of a wide string.
  // The UTF-8 text from TextOf would be longer, with three bytes for each kana.
  EXPECT_EQ(start, std::wcslen(L"C:\\ドロップ\\first.bin"))
      << "the caret stands after the last character";

  PostMessageW(program_.Control(form1::kOption1Settings), BM_CLICK, 0, 0);
  const HWND drive = program_.Control(form1::kTxtDrv);
  DropFiles(program_, drive, {L"C:\\x.bin"});
  // There is no event to wait for when nothing is supposed to happen, so the drop gets a fixed
  // time in which it could have changed the box.
  Sleep(300);
  EXPECT_EQ(TextOf(drive), "Q:");
}

TEST_F(ProgramTest, DriveBoxLetsLettersAndColonThrough) {
  StartMain();
  const HWND drive = program_.Control(form1::kTxtDrv);
  SetTextOf(drive, "");
  // Of the six characters, 1, # and the kana are refused and e and the colon are taken. The x is a
  // letter, but by then the box already holds its two characters.
  for (wchar_t typed : std::wstring(L"1e#ド:x")) SendMessageW(drive, WM_CHAR, typed, 0);
  EXPECT_EQ(TextOf(drive), "e:")
      << "digits, signs and kana are dropped; the box holds two characters";
  // Backspace also arrives as a character message, so the filter has to let it through for editing
  // to work.
  SendMessageW(drive, WM_CHAR, VK_BACK, 0);
  EXPECT_EQ(TextOf(drive), "e");
}

TEST_F(ProgramTest, HelpWithoutItsPageSaysSo) {
  // A copy of the program in a folder without the help page.
  fs::create_directories(scratch_ / "bare");
  const fs::path copy = scratch_ / "bare" / "Tavrolin.exe";
  fs::copy_file(programPath, copy);
  // The copy runs under the same window class, so the driver finds its windows as it does those of
  // the original.
  StartMain(L"", copy.wstring());
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuHelp, 0);
  EXPECT_EQ(program_.MessageBoxTitle(), "Tavrolin");
  EXPECT_EQ(program_.AnswerMessageBox(IDOK), "ヘルプファイルが見つかりません");
  EXPECT_TRUE(IsWindowEnabled(program_.Main()));
}

// What the program keeps in its INI file; "<none>" when the key is not there.
std::string IniValue(const fs::path& file, const wchar_t* key) {
  wchar_t buffer[64] = {};
  // The default text is also what comes back when the file itself does not exist, so the call can
  // be polled before the program has written anything.
  GetPrivateProfileStringW(L"Options", key, L"<none>", buffer, 64, file.c_str());
  return Narrow(buffer);
}

// The options menu's marks go to %APPDATA%\Tavrolin\Tavrolin.ini at each
// click, nothing is written before one, and the next start takes them up.
TEST_F(ProgramTest, OptionsMenuMarksAreKeptInAnIniFileUnderAppData) {
  const fs::path appData = scratch_ / "AppData";
  fs::create_directories(appData);
  // The variable belongs to the whole driver, and programs started by later tests would inherit
  // it, so the old value is saved here and put back at the end.
  wchar_t before[MAX_PATH + 1] = {};
  const bool hadAppData = GetEnvironmentVariableW(L"APPDATA", before, MAX_PATH + 1) > 0;
  SetEnvironmentVariableW(L"APPDATA", appData.c_str());  // the program inherits it
  const fs::path ini = appData / "Tavrolin" / "Tavrolin.ini";

  StartMain();
  EXPECT_FALSE(fs::exists(appData / "Tavrolin"));
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuThorough, 0);
  EXPECT_TRUE(WaitUntil([&] { return IniValue(ini, L"Thorough") == "1"; }));
  // Only the option that was clicked is written; the other one's key does not appear until it is
  // clicked too.
  EXPECT_EQ(IniValue(ini, L"Report"), "<none>");
  program_.Stop();

  // Started again, the thorough item is checked and the run is thorough: it
  // finds a wave whose "fmt " follows a LIST chunk. Then a click clears it.
  Bytes hidden = {'R', 'I', 'F', 'F', 148, 0, 0,   0,   'W',  'A',  'V', 'E', 'L',  'I',
                  'S', 'T', 4,   0,   0,   0, 'I', 'N', 'F',  'O',  'f', 'm', 't',  ' ',
                  16,  0,   0,   0,   1,   0, 1,   0,   0x40, 0x1F, 0,   0,   0x40, 0x1F,
                  0,   0,   1,   0,   8,   0, 'd', 'a', 't',  'a',  100, 0,   0,    0};
  // The header above is 56 bytes, so with 100 samples the file is 156 long, and the 148 in its
  // RIFF size is that less the first 8 bytes.
  hidden.resize(hidden.size() + 100, 0x80);
  WriteFileBytes(scratch_ / "hidden.bin", DataFile({hidden}));
  fs::create_directories(scratch_ / "out");
  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search), Narrow((scratch_ / "hidden.bin").wstring()));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartRun();
  WaitForRunEnd(scratch_ / "out" / "Wav00001.WAV", hidden);
  ExpectIdleAndInFront();
  // The item is checked from the run before the restart, so this click clears it. The key stays in
  // the file with the value 0, which tells a cleared mark from one never set.
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuThorough, 0);
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuReport, 0);
  EXPECT_TRUE(WaitUntil([&] { return IniValue(ini, L"Report") == "1"; }));
  EXPECT_EQ(IniValue(ini, L"Thorough"), "0");
  // Opened by its access key for the picture, then closed again.
  PostMessageW(program_.Main(), WM_SYSCOMMAND, SC_KEYMENU, 'o');
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PostMessageW(program_.Main(), WM_KEYDOWN, VK_DOWN, 0);
  // The menu is opened only for the picture, so the result of the wait is not checked: if the menu
  // does not show within three seconds, the test simply goes on without one.
  if (WaitUntil([&] { return program_.Window(L"#32768") != nullptr; },
                std::chrono::milliseconds(3000))) {
    Screenshot("form1-options-menu");
  }
  // Escape is sent twice because closing an open menu can leave the menu bar active, and the
  // program should be out of its menu before it is told to stop.
  for (int i = 0; i < 2; ++i) {
    if (HWND menu = program_.Window(L"#32768")) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(program_.Main(), WM_KEYDOWN, VK_ESCAPE, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  program_.Stop();
  // A null value removes the variable again when there was none before.
  SetEnvironmentVariableW(L"APPDATA", hadAppData ? before : nullptr);
}

TEST_F(ProgramTest, AboutBoxOpensModalAndClosesOnAClick) {
  StartMain();
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuVer, 0);
  const HWND box = program_.WaitForWindow(about::kClass.c_str());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(box), "バージョン情報");
  EXPECT_EQ(TextOf(ChildWithId(box, about::kLabel1Version)),
            std::string("Tavrolin Version ") + tavrolin::kShortVersion);
  EXPECT_FALSE(IsWindowEnabled(program_.Main())) << "the about box is modal";
  RECT outer{};
  GetWindowRect(box, &outer);
  EXPECT_NEAR((outer.left + outer.right) / 2.0, GetSystemMetrics(SM_CXSCREEN) / 2.0, 1.5);
  Screenshot("about-box");

  // The gradient: black at the top, pure blue at the bottom.
  RECT client{};
  GetClientRect(box, &client);
  POINT top{client.right - 3, 0};
  POINT bottom{client.right - 3, client.bottom - 1};
  // GetPixel reads from the screen's device context here, so the two points are turned from window
  // into screen coordinates first.
  ClientToScreen(box, &top);
  ClientToScreen(box, &bottom);
  const HDC screen = GetDC(nullptr);
  const COLORREF topColour = GetPixel(screen, top.x, top.y);
  const COLORREF bottomColour = GetPixel(screen, bottom.x, bottom.y);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(topColour, RGB(0, 0, 0));
  EXPECT_EQ(bottomColour, RGB(0, 0, 255));

  // The rights line shows whole on one line under the fonts met here: it was
  // wrapped, and the label's height hid "developers". Its text spans the width
  // the whole line takes in the label's font, or nearly the label's width.
  const HWND rights = ChildWithId(box, about::kLabel1Rights);
  const std::string notice = TextOf(rights);
  RECT area{};
  GetWindowRect(rights, &area);
  const int natural = TextWidth(notice, about::Design().ControlNamed("Label1", 2).GetFont());
  const auto [first, last] = LightColumns(area);
  ASSERT_GE(first, 0) << "no text in the label";
  // A line wider than its label can show no more than the label's width, so the smaller of the two
  // is what to expect. With a line of 200 pixels in a label of 180, at least 180 * 85 / 100 = 153
  // must be covered; the rest allows for the blank edges of the first and last letters.
  const int fits = std::min<int>(natural, area.right - area.left);
  EXPECT_GE(last - first + 1, fits * 85 / 100)
      << notice << ": " << last - first + 1 << " pixels of text; the line takes " << natural
      << " in a label of " << area.right - area.left;

  const HWND label = ChildWithId(box, about::kLabel1First);
  // The click goes to a label and not to the box itself, so the test also shows that the controls
  // on the box pass it on.
  PostMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(program_.Main()) != 0; }));
}

TEST_F(ProgramTest, PickersFillTheirBoxOrLeaveItOnCancel) {
  WriteFileBytes(scratch_ / "chosen.ini", Bytes{'x'});
  StartMain();
  const HWND settingsFile = program_.Control(form1::kText1Settings);
  SetTextOf(settingsFile, "before");
  PostMessageW(program_.Control(form1::kCmdRefSettings), BM_CLICK, 0, 0);
  HWND dialog = program_.WaitForMessageBox();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TextOf(dialog), "ターゲットファイルの選択");
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
  EXPECT_EQ(TextOf(settingsFile), "before");

  // A chosen file's whole path replaces the box's text.
  PostMessageW(program_.Control(form1::kCmdRefSettings), BM_CLICK, 0, 0);
  dialog = program_.WaitForMessageBox();
  ASSERT_NE(dialog, nullptr);
  const std::string chosen = Narrow((scratch_ / "chosen.ini").wstring());
  HWND name = ChildWithId(dialog, 0x47C);  // the file-name box (cmb13) or its edit (edt1)
  if (name == nullptr) name = ChildWithId(dialog, 0x480);
  ASSERT_NE(name, nullptr);
  // The whole path is typed in, so it does not matter which folder the dialog opens in.
  SetTextOf(name, chosen);
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
  EXPECT_EQ(TextOf(settingsFile), chosen);

  const HWND output = program_.Control(form1::kText2);
  // The output box is never empty at this point, as it starts with the program's folder, so the
  // text is noted first and compared after the cancel.
  const std::string outputBefore = TextOf(output);
  PostMessageW(program_.Control(form1::kCmdRef2), BM_CLICK, 0, 0);
  dialog = program_.WaitForMessageBox();
  ASSERT_NE(dialog, nullptr) << "no folder browser";
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
  EXPECT_EQ(TextOf(output), outputBefore);
}

TEST_F(ProgramTest, ExitMenuEndsTheProgram) {
  StartMain();
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuEnd, 0);
  EXPECT_TRUE(program_.WaitForExit());
  DWORD status = 99;
  GetExitCodeProcess(program_.Handle(), &status);
  EXPECT_EQ(status, 0u);
}

TEST_F(ProgramTest, SettingsRunShowsTheTitleAndPassCounter) {
  std::vector<Bytes> waves;
  waves.reserve(3000);
  // All waves have the same length, and their contents repeat after 256 because the seed is one
  // byte. That is enough here, since only the progress window is checked, not the files.
  for (int i = 0; i < 3000; ++i) waves.push_back(Wave(30000, static_cast<std::uint8_t>(i)));
  WriteFileBytes(scratch_ / "disc" / "BIG.BIN", DataFile(waves));
  const std::wstring disc = (scratch_ / "disc").wstring();
  // There is no Base entry, unlike in the numbering test above, and the files then get names that
  // begin with "Wave".
  const std::string settings =
      "[Tavrolin]\r\nFiles=1\r\nName=効果音集\r\nFile1=" + Narrow(disc.substr(2)) + "\\BIG.BIN\r\n";
  WriteFileBytes(scratch_ / "Tavrolin.ini", Bytes(settings.begin(), settings.end()));
  StartMain();
  SetTextOf(program_.Control(form1::kText1Settings), Narrow((scratch_ / "Tavrolin.ini").wstring()));
  SetTextOf(program_.Control(form1::kTxtDrv), Narrow(disc.substr(0, 2)));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartRun();
  const HWND progress = program_.WaitForWindow(form3::kClass.c_str());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(ChildWithId(progress, form3::kLblTitle)), "効果音集");
  EXPECT_EQ(TextOf(ChildWithId(progress, form3::kLabel3)), "1 / 1");
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(scratch_ / "out" / "Wave00005.WAV"); }));
  Screenshot("batch-progress-window");
  SendMessageW(ChildWithId(progress, form3::kCommand1), BM_CLICK, 0, 0);  // Command1, 中断
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(progress); }));
  ExpectIdleAndInFront();
}

// The width a caption takes on one line in the font the program gives its
// control: the design's face, or the system's message font when it names none.
int CaptionWidth(const std::string& text, const tavrolin::forms::Font& font) {
  // A font with a name is measured as it is. Without one the system's message font is used with
  // its own size, and only the bold mark is taken from the design.
  if (!font.name.empty()) return TextWidth(text, font);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW logFont = metrics.lfMessageFont;
  if (font.bold) logFont.lfWeight = FW_BOLD;
  const HDC screen = GetDC(nullptr);
  const HFONT handle = CreateFontIndirectW(&logFont);
  const HGDIOBJ old = SelectObject(screen, handle);
  const std::wstring wide = Widen(text);
  SIZE size{};
  GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(screen, old);
  DeleteObject(handle);
  ReleaseDC(nullptr, screen);
  return size.cx;
}

// Every caption a window shows stands whole on its control: a label's on its
// width (a label with a face of its own takes a smaller size until it fits),
// a button's inside its border.
void ExpectCaptionsFit(HWND window, const tavrolin::forms::Form& design) {
  using tavrolin::forms::ControlKind;
  constexpr int kButtonBorders = 8;
  for (const auto& control : design.Controls()) {
    const ControlKind kind = control->Kind();
    if (kind != ControlKind::Label && kind != ControlKind::CommandButton &&
        kind != ControlKind::OptionButton)
      continue;
    const HWND hwnd = ChildWithId(window, IdOf(design, control->QualifiedName()));
    // Controls of the panel that is not showing are skipped, which is why the tests call this once
    // in each mode.
    if (hwnd == nullptr || !IsWindowVisible(hwnd)) continue;
    std::string text = TextOf(hwnd);
    // In a button's caption the & only marks the access key and is not drawn, so it must not add
    // to the width.
    if (kind != ControlKind::Label) std::erase(text, '&');
    if (text.empty()) continue;
    const tavrolin::forms::Font& font = control->GetFont();
    // These labels are made to fit by a smaller font, so measuring them at the design's size would
    // report a fault that is not on the screen.
    if (kind == ControlKind::Label && !font.name.empty()) continue;
    RECT client{};
    GetClientRect(hwnd, &client);
    // A button 100 pixels wide thus has 92 left for its caption, while a label may use its full
    // width.
    const int room = client.right - (kind == ControlKind::Label ? 0 : kButtonBorders);
    EXPECT_LE(CaptionWidth(text, font), room)
        << design.Name() << "." << control->QualifiedName() << " \"" << text << "\"";
  }
}

// The program for a user whose interface language is not Japanese. Wine takes
// that language from the locale of the first Wine process, the driver's:
// scripts/wine-test runs these scenarios in a driver of their own, under
// LC_ALL=C.UTF-8, and the others under ja_JP.UTF-8.
class EnglishProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test's body from running, so under the wrong language
    // each test gives this one message and not a row of wrong captions.
    ASSERT_NE(PRIMARYLANGID(GetUserDefaultUILanguage()), LANG_JAPANESE)
        << "run these under a locale that is not Japanese (scripts/wine-test does)";
    ProgramTest::SetUp();
  }

  // The counterpart of StartRun, which expects the question in Japanese and so cannot be used
  // here.
  void StartEnglishRun() {
    PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
    EXPECT_EQ(program_.AnswerMessageBox(IDOK), "The sound files will be extracted.\rStart now?");
  }
};

TEST_F(EnglishProgramTest, MainWindowInBothModesShowsEveryCaptionWhole) {
  StartMain();
  EXPECT_EQ(TextOf(program_.Main()), "Tavrolin");
  EXPECT_EQ(TextOf(program_.Control(form1::kOption1Settings)), "Use a settings file");
  EXPECT_EQ(TextOf(program_.Control(form1::kOption1Search)), "Search a file");
  EXPECT_EQ(TextOf(program_.Control(form1::kCommand1)), "Extract");
  EXPECT_EQ(TextOf(program_.Control(form1::kCmdRef2)), "Browse...");
  EXPECT_EQ(TextOf(program_.Control(form1::kTxtDrv)), "Q:");
  ExpectCaptionsFit(program_.Main(), form1::Design());
  Screenshot("en-main-settings-mode");

  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  EXPECT_TRUE(
      WaitUntil([&] { return IsWindowVisible(program_.Control(form1::kFrame2Search)) != 0; }));
  ExpectCaptionsFit(program_.Main(), form1::Design());
  Screenshot("en-main-search-mode");

  PostMessageW(program_.Main(), WM_SYSCOMMAND, SC_KEYMENU, 'o');
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PostMessageW(program_.Main(), WM_KEYDOWN, VK_DOWN, 0);
  if (WaitUntil([&] { return program_.Window(L"#32768") != nullptr; },
                std::chrono::milliseconds(3000))) {
    Screenshot("en-form1-options-menu");
  }
  for (int i = 0; i < 2; ++i) {
    if (HWND menu = program_.Window(L"#32768")) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(program_.Main(), WM_KEYDOWN, VK_ESCAPE, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

TEST_F(EnglishProgramTest, MessagesQuestionAndPickersSpeakEnglish) {
  StartMain();
  PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
  EXPECT_EQ(program_.MessageBoxTitle(), "Tavrolin");
  Screenshot("en-message-box");
  // The settings mode is on at the start and its file box is empty, so the start button meets the
  // first check and brings up this message.
  EXPECT_EQ(program_.AnswerMessageBox(IDOK), "Enter the name of the settings file.");

  WriteFileBytes(scratch_ / "data.bin", DataFile({Wave(100, 1)}));
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search), Narrow((scratch_ / "data.bin").wstring()));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  PostMessageW(program_.Control(form1::kCommand1), BM_CLICK, 0, 0);
  ASSERT_NE(program_.WaitForMessageBox(), nullptr);
  Screenshot("en-question");
  // The question is cancelled, so no run starts and the window is free for the pickers that
  // follow.
  EXPECT_EQ(program_.AnswerMessageBox(IDCANCEL), "The sound files will be extracted.\rStart now?");

  PostMessageW(program_.Control(form1::kOption1Settings), BM_CLICK, 0, 0);
  PostMessageW(program_.Control(form1::kCmdRefSettings), BM_CLICK, 0, 0);
  HWND dialog = program_.WaitForMessageBox();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(TextOf(dialog), "Choose the target file");
  Screenshot("en-open-file-dialog");
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));

  PostMessageW(program_.Control(form1::kCmdRef2), BM_CLICK, 0, 0);
  dialog = program_.WaitForMessageBox();
  ASSERT_NE(dialog, nullptr) << "no folder browser";
  Screenshot("en-folder-dialog");
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
}

TEST_F(EnglishProgramTest, ProgressWindowsShowEveryCaptionWhole) {
  std::vector<Bytes> waves;
  waves.reserve(3000);
  for (int i = 0; i < 3000; ++i) waves.push_back(Wave(30000, static_cast<std::uint8_t>(i)));
  WriteFileBytes(scratch_ / "disc" / "BIG.BIN", DataFile(waves));
  StartMain();
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Search),
            Narrow((scratch_ / "disc" / "BIG.BIN").wstring()));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartEnglishRun();
  HWND progress = program_.WaitForWindow(form2::kClass.c_str());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(progress), "Extracting...");
  EXPECT_EQ(TextOf(ChildWithId(progress, form2::kCommand1)), "Stop");
  // Waiting for a few files gives the labels time to fill; an empty caption is skipped by the
  // check below and would prove nothing.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(scratch_ / "out" / "Wav00005.WAV"); }));
  ExpectCaptionsFit(progress, form2::Design());
  Screenshot("en-progress-window");
  SendMessageW(ChildWithId(progress, form2::kCommand1), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(progress); }));
  ExpectIdleAndInFront();

  const std::wstring disc = (scratch_ / "disc").wstring();
  const std::string settings =
      "[Tavrolin]\r\nFiles=1\r\nName=Sound effects\r\nFile1=" + Narrow(disc.substr(2)) +
      "\\BIG.BIN\r\n";
  WriteFileBytes(scratch_ / "Tavrolin.ini", Bytes(settings.begin(), settings.end()));
  PostMessageW(program_.Control(form1::kOption1Settings), BM_CLICK, 0, 0);
  SetTextOf(program_.Control(form1::kText1Settings), Narrow((scratch_ / "Tavrolin.ini").wstring()));
  SetTextOf(program_.Control(form1::kTxtDrv), Narrow(disc.substr(0, 2)));
  SetTextOf(program_.Control(form1::kText2), Narrow((scratch_ / "out").wstring()));
  StartEnglishRun();
  progress = program_.WaitForWindow(form3::kClass.c_str());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(TextOf(progress), "Extracting...");
  EXPECT_EQ(TextOf(ChildWithId(progress, form3::kLblTitle)), "Sound effects");
  // The first run left files named Wav00001.WAV and so on in the same folder. The names of this
  // run begin with "Wave", so the file waited for can only come from the second run.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(scratch_ / "out" / "Wave00005.WAV"); }));
  ExpectCaptionsFit(progress, form3::Design());
  Screenshot("en-batch-progress-window");
  SendMessageW(ChildWithId(progress, form3::kCommand1), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(progress); }));
  ExpectIdleAndInFront();
}

TEST_F(EnglishProgramTest, AboutBoxShowsEveryLineWhole) {
  StartMain();
  PostMessageW(program_.Main(), WM_COMMAND, form1::kMnuVer, 0);
  const HWND box = program_.WaitForWindow(about::kClass.c_str());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(box), "About Tavrolin");
  EXPECT_EQ(TextOf(ChildWithId(box, about::kLabel1First)), "WAV file extraction tool");
  Screenshot("en-about-box");
  // Each white line spans nearly the width its text takes, so none is cut.
  for (int index = 0; index < 4; ++index) {
    const HWND label =
        ChildWithId(box, IdOf(about::Design(), "Label1(" + std::to_string(index) + ")"));
    const std::string text = TextOf(label);
    RECT area{};
    GetWindowRect(label, &area);
    const int natural = TextWidth(text, about::Design().ControlNamed("Label1", index).GetFont());
    const auto [first, last] = LightColumns(area);
    ASSERT_GE(first, 0) << text;
    EXPECT_GE(last - first + 1, std::min<int>(natural, area.right - area.left) * 85 / 100) << text;
    // Light pixels in the first or last column would suggest that the text goes on past the label
    // and is cut there, even when its width seems right.
    EXPECT_GT(first, 0) << text << ": reaches the label's left edge";
    EXPECT_LT(last, area.right - area.left - 1) << text << ": reaches the label's right edge";
  }
  PostMessageW(ChildWithId(box, about::kLabel1First), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(ChildWithId(box, about::kLabel1First), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

TEST_F(ProgramTest, JapaneseWindowsShowEveryCaptionWhole) {
  StartMain();
  ExpectCaptionsFit(program_.Main(), form1::Design());
  PostMessageW(program_.Control(form1::kOption1Search), BM_CLICK, 0, 0);
  EXPECT_TRUE(
      WaitUntil([&] { return IsWindowVisible(program_.Control(form1::kFrame2Search)) != 0; }));
  ExpectCaptionsFit(program_.Main(), form1::Design());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so only the driver's are left. The
  // numbers in substr are the lengths of the prefixes, such as 10 for "--program=". An argument
  // that matches none of them is ignored, and of a repeated one the last counts.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--program=", 0) == 0) programPath = Widen(argument.substr(10));
    if (argument.rfind("--cli=", 0) == 0) cliPath = Widen(argument.substr(6));
    if (argument.rfind("--screenshots=", 0) == 0) screenshotFolder = Widen(argument.substr(14));
  }
  // Both programs are required even when a filter picks tests that use only one of them, or when
  // the tests are merely listed.
  if (programPath.empty() || cliPath.empty()) {
    std::fprintf(stderr,
                 "usage: ui_driver --program=PATH\\Tavrolin.exe --cli=PATH\\tavrolin-cli.exe "
                 "[--screenshots=FOLDER]\n");
    return 2;
  }
  if (!screenshotFolder.empty()) fs::create_directories(screenshotFolder);
  return RUN_ALL_TESTS();
}
