// Small designs for the runtime's tests: a main window with two modes, a
// progress window and a drawn box, shaped like the program's own.
#pragma once

#include <string>

#include "forms/forms.h"

namespace tavrolin::forms::testing {

// Builds one control row for the designs below. An index of -1 marks a control outside any control
// array, an empty container one that sits on the form itself, and a tabIndex of -1 is what the
// frames and labels pass.
inline ControlDesign Control(ControlKind kind, std::string name, int index, std::string container,
                             int tabIndex, std::string caption = "") {
  ControlDesign design;
  design.kind = kind;
  design.name = std::move(name);
  design.index = index;
  design.container = std::move(container);
  design.tabIndex = tabIndex;
  design.caption = std::move(caption);
  // The same rectangle for each control, so they all overlap; a test that depends on position must
  // set its own geometry.
  design.geometry = Geometry{120, 120, 1000, 270};
  return design;
}

// Option1(1) stands first in the design, Option1(0) first in tab order.
inline FormDesign MainDesign() {
  FormDesign design;
  design.name = "Form1";
  design.caption = "Tavrolin";
  design.clientWidth = 4710;
  design.clientHeight = 2670;
  // Containers are named with their index, as in "Frame2(1)", and each frame stands before the
  // boxes inside it.
  design.controls = {
      Control(ControlKind::OptionButton, "Option1", 1, "", 4, "自分で探す"),
      Control(ControlKind::OptionButton, "Option1", 0, "", 0, "設定ファイルで取り出す"),
      Control(ControlKind::Frame, "Frame2", 1, "", -1),
      Control(ControlKind::TextBox, "Text1", 1, "Frame2(1)", 5),
      Control(ControlKind::Frame, "Frame2", 0, "", -1),
      Control(ControlKind::TextBox, "Text1", 0, "Frame2(0)", 1),
      Control(ControlKind::TextBox, "TxtDrv", -1, "Frame2(0)", 3),
      Control(ControlKind::Label, "Label1", 2, "", -1, "出力先フォルダ"),
      Control(ControlKind::CommandButton, "Command1", -1, "", 9, "取り出し実行"),
  };
  // Rows are addressed by position: 3 is Text1(1), 5 is Text1(0) and 6 is TxtDrv. A row inserted
  // above them shifts these numbers.
  design.controls[3].maxLength = 250;
  design.controls[3].acceptsDrops = true;
  design.controls[5].maxLength = 250;
  design.controls[5].acceptsDrops = true;
  design.controls[6].maxLength = 2;
  // Each entry is name, parent, caption. A parent comes before its items, and an empty parent puts
  // the menu at the top level.
  design.menus = {
      {"mnuFile", "", "ファイル(&F)"},  {"mnuEnd", "mnuFile", "終了(&X)"},
      {"mnuHelpTop", "", "ヘルプ(&H)"}, {"mnuHelp", "mnuHelpTop", "ヘルプ"},
      {"Sepa1", "mnuHelpTop", "-"},     {"mnuVer", "mnuHelpTop", "バージョン情報(A)..."},
  };
  return design;
}

inline FormDesign ProgressDesign() {
  FormDesign design;
  design.name = "Form2";
  design.caption = "取り出し中...";
  design.clientWidth = 4320;
  design.clientHeight = 1410;
  design.controlBox = false;
  design.minButton = false;
  // The label captions are only their names, so a test can tell whether the text has been
  // replaced.
  design.controls = {
      Control(ControlKind::Label, "Label1", -1, "", -1, "Label1"),
      Control(ControlKind::Label, "Label2", -1, "", -1, "Label2"),
      Control(ControlKind::CommandButton, "Command1", -1, "", 0, "中断"),
  };
  return design;
}

inline FormDesign AboutDesign() {
  FormDesign design;
  design.name = "frmAbout";
  design.caption = "バージョン情報";
  design.clientWidth = 3495;
  design.clientHeight = 2175;
  design.minButton = false;
  design.controls = {Control(ControlKind::Label, "lblID", -1, "", -1, "support@tavrolin.example")};
  return design;
}

// Centred with the outer size, as every window of the program is on load.
inline void Centre(Form& form) {
  const Application& app = form.App();
  // With a screen 15360 wide and a form 4800 wide, left becomes (15360 - 4800) / 2 = 5280.
  form.Move((app.ScreenWidth() - form.Width()) / 2, (app.ScreenHeight() - form.Height()) / 2);
}

}  // namespace tavrolin::forms::testing
