// The main window: the two modes' inputs, the output folder, the start
// button and the menus. All of its state is the state of its controls.
#pragma once

#include <cstdint>
#include <string>

#include "files/file_system.h"
#include "forms/forms.h"
#include "runs/drives.h"
#include "runs/form2.h"
#include "runs/form3.h"
#include "ui/frm_about.h"

namespace tavrolin::ui {

class Form1 final : public forms::Form {
 public:
  Form1(forms::Application& app, files::FileSystem& fs, const runs::Drives& drives);

  // The windows this one opens.
  runs::Form2& Form2() { return form2_; }
  runs::Form3& Form3() { return form3_; }
  ui::frmAbout& frmAbout() { return frmAbout_; }

  void Form_Load();
  void Option1_Click(std::int16_t Index);
  void Command1_Click();

  void Text1_LostFocus(std::int16_t Index);
  void Text2_LostFocus();
  void TxtDrv_LostFocus();
  void Text1_OLEDragDrop(std::int16_t Index, const forms::DataObject& Data);
  void Text2_OLEDragDrop(const forms::DataObject& Data);
  void TxtDrv_KeyPress(std::int16_t& KeyAscii);

  void cmdRef_Click(std::int16_t Index);
  void cmdRef2_Click();

  void mnuEnd_Click();
  void mnuHelp_Click();
  void mnuHome_Click();
  void mnuVer_Click();
  void mnuThorough_Click();
  void mnuReport_Click();
  void mnuSkipUnreadable_Click();
  void mnuOpenResults_Click();

  forms::OptionButton& Option1(int index) const {
    return Get<forms::OptionButton>("Option1", index);
  }
  forms::Frame& Frame2(int index) const { return Get<forms::Frame>("Frame2", index); }
  forms::TextBox& Text1(int index) const { return Get<forms::TextBox>("Text1", index); }
  forms::TextBox& TxtDrv() const { return Get<forms::TextBox>("TxtDrv"); }
  forms::TextBox& Text2() const { return Get<forms::TextBox>("Text2"); }
  forms::CommandButton& cmdRef(int index) const {
    return Get<forms::CommandButton>("cmdRef", index);
  }
  forms::CommandButton& cmdRef2() const { return Get<forms::CommandButton>("cmdRef2"); }
  forms::CommandButton& Command1() const { return Get<forms::CommandButton>("Command1"); }
  forms::Menu& mnuThorough() const { return MenuNamed("mnuThorough"); }
  forms::Menu& mnuReport() const { return MenuNamed("mnuReport"); }
  forms::Menu& mnuSkipUnreadable() const { return MenuNamed("mnuSkipUnreadable"); }
  forms::Menu& mnuOpenResults() const { return MenuNamed("mnuOpenResults"); }

 private:
  void TakeDroppedItem(forms::TextBox& box, const forms::DataObject& data);
  static void TrimBox(forms::TextBox& box);
  // Flips a checked item of the options menu and keeps its new state.
  void ToggleOption(forms::Menu& item, const char* key);

  // Where the waves go while the output folder box is empty.
  std::string DefaultOutputFolder();
  // The folder browser's choice, NULs and spaces taken off; "" when none.
  std::string ChooseFolder(const std::string& title);
  void OfferDriveFolder(char letter);

  files::FileSystem& fs_;
  const runs::Drives& drives_;
  runs::Form2 form2_;
  runs::Form3 form3_;
  ui::frmAbout frmAbout_;
};

}  // namespace tavrolin::ui
