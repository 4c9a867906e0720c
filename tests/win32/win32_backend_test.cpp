// The Win32 back-end in this process, watched from inside by hooks on the
// thread: what a window holds at the moment it appears or paints, which a
// program driving it from outside sees too late to tell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"
#include "runs/form3.h"
#include "support/temp_dir.h"
#include "support/wave_bytes.h"
#include "win32/win32_backend.h"

namespace tavrolin::testing {
namespace {

// What the pass counter of the batch window read each time the window was
// shown or a part of it painted.
struct Watch {
  std::wstring formClass;
  int counterId = 0;
  std::vector<std::string> seen;
};
Watch* watch = nullptr;

std::string TextOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return encoding::WideToUtf8(text);
}

void Look(HWND hwnd, UINT message, WPARAM wParam) {
  const HWND root = GetAncestor(hwnd, GA_ROOT);
  // Children are told they are shown when they are made; only the form's own show counts.
  const bool shown = message == WM_SHOWWINDOW && wParam != 0 && hwnd == root;
  if (watch == nullptr || (!shown && message != WM_PAINT)) return;
  wchar_t name[64] = {};
  GetClassNameW(root, name, 64);
  if (watch->formClass != name) return;
  if (message == WM_PAINT && !IsWindowVisible(root)) return;
  watch->seen.push_back(TextOf(GetDlgItem(root, watch->counterId)));
}

LRESULT CALLBACK SentMessages(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    Look(sent->hwnd, sent->message, sent->wParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK QueuedMessages(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE) {
    const auto* queued = reinterpret_cast<const MSG*>(lParam);
    Look(queued->hwnd, queued->message, queued->wParam);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Win32Backend, TheBatchWindowFirstShowsThePassCounterNotItsPlaceholder) {
  ScratchFolder scratch;
  DataBuilder data;
  data.Fill(13, 1).Add(PcmWave(1, 8000, 8, 500)).Fill(40, 2);
  const std::string dataFile = scratch.Write("disc/A.BIN", data.Build());
  std::string entry = dataFile.substr(2);  // the settings file names it without its drive
  std::replace(entry.begin(), entry.end(), '/', '\\');
  const std::string settings =
      scratch.WriteText("a.ini", "[Tavrolin]\r\nFiles=1\r\nFile1=" + entry + "\r\n");

  win32::Win32Options options;
  options.instance = GetModuleHandleW(nullptr);
  options.instanceMutex = L"Local\\Tavrolin.Win32BackendTest";
  const auto backend = win32::CreateWin32Backend(options);
  forms::Application app(*backend);
  const runs::LetterDrives drives;
  runs::Form3 form3(app, files::NativeFileSystem(), drives);
  Watch seen{win32::FormClassName(form3), win32::ControlId(form3, "Label3"), {}};
  watch = &seen;
  const HHOOK sent = SetWindowsHookExW(WH_CALLWNDPROC, SentMessages, nullptr, GetCurrentThreadId());
  const HHOOK queued =
      SetWindowsHookExW(WH_GETMESSAGE, QueuedMessages, nullptr, GetCurrentThreadId());
  ASSERT_NE(sent, nullptr);
  ASSERT_NE(queued, nullptr);
  form3.Main(settings, dataFile.substr(0, 2), scratch.MakeFolder("out"));
  UnhookWindowsHookEx(queued);
  UnhookWindowsHookEx(sent);
  watch = nullptr;

  ASSERT_FALSE(seen.seen.empty()) << "the window never showed";
  for (const std::string& text : seen.seen) EXPECT_EQ(text, "1 / 1");
  EXPECT_EQ(ReadBytes(scratch / "out/Wave00001.WAV"), PcmWave(1, 8000, 8, 500));
}

}  // namespace
}  // namespace tavrolin::testing
