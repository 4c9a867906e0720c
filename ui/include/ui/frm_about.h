// The about box: name, version and contact over a drawn blue gradient.
#pragma once

#include <cstdint>

#include "forms/forms.h"

namespace tavrolin::ui {

// Resource names the back-ends resolve to the files in resources/.
inline constexpr const char* kIconResource = "TAVROLIN";
inline constexpr const char* kHandCursorResource = "HAND";

// The program's fixed addresses.
inline constexpr const char* kHomePage = "https://tavrolin.example/";

// Hands page (a file, a web or mail address) to the desktop; says so, naming
// it, when nothing there could open it (no browser or mail program).
void OpenPage(forms::Application& app, const std::string& page);
inline constexpr const char* kContactAddress = "support@tavrolin.example";

class frmAbout final : public forms::Form {
 public:
  explicit frmAbout(forms::Application& app);

  void Form_Load();
  void Form_Click();
  void Label1_Click(std::int16_t Index);
  void lblID_Click();

  forms::Label& Label1(int index) const { return Get<forms::Label>("Label1", index); }
  forms::Label& lblID() const { return Get<forms::Label>("lblID"); }
};

}  // namespace tavrolin::ui
