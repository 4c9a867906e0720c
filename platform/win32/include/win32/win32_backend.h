// The forms model shown with real Win32 windows (Unicode API; UTF-8 in the
// model, UTF-16 at each call).
#pragma once

#include <memory>
#include <string>

#include "forms/backend.h"

// The instance handle's type, without <windows.h> and its function-name macros
// (MessageBox, GetOpenFileName, ShellExecute) that would rename the model's methods.
struct HINSTANCE__;
typedef struct HINSTANCE__* HINSTANCE;

namespace tavrolin::win32 {

struct Win32Options {
  HINSTANCE instance = nullptr;
  // Name of the mutex that tells a second copy of the program it is not alone.
  std::wstring instanceMutex = L"Local\\Tavrolin.Instance";
};

// Each form is a top-level window of its own class; each control a child with
// the ID kFirstControlId + its position in the design; menu commands take IDs
// from kFirstMenuId on, in the order of the menu bar. Programs that drive the
// windows from outside find them with these.
inline constexpr int kFirstControlId = 100;
inline constexpr int kFirstMenuId = 5000;
std::wstring FormClassName(const forms::Form& form);
// 0 when the form has no control of that qualified name ("Text1(0)", "Text2").
int ControlId(const forms::Form& form, const std::string& qualifiedName);
// 0 when the form has no menu command of that name.
int MenuId(const forms::Form& form, const std::string& name);

std::unique_ptr<forms::Backend> CreateWin32Backend(const Win32Options& options);

}  // namespace tavrolin::win32
