// What the two progress windows share.
#pragma once

#include <string>

#include "forms/forms.h"

namespace tavrolin::runs {

// The title of every message box of the program.
inline constexpr const char* kMessageTitle = "Tavrolin";

// A failure's message box: the text, the stop icon, OK only, "Tavrolin".
void ShowFailure(forms::Application& app, const std::string& text);

// Moves the window to the middle of the screen by its outer size.
void CentreOnScreen(forms::Form& form);

}  // namespace tavrolin::runs
