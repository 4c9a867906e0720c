/*
 * Builds the fixed-size about box, paints its background and closes it on a click. The design
 * function supplies the labels, the constructor ties their clicks to the handlers, and the load
 * handler then centres the form and draws the gradient behind the transparent text. A click on the
 * address label first hands a mail link to OpenPage, which other windows can also call for pages
 * and files.
 */
#include "ui/frm_about.h"

#include "language/language.h"
#include "runs/progress_window.h"
#include "tavrolin/version.h"

namespace tavrolin::ui {

namespace {

constexpr int kDrawInsideSolid = 6;
constexpr int kPixels = 3;
constexpr int kBands = 256;

enum class Underline { No, Yes };

forms::ControlDesign AboutLabel(const char* name, int index, forms::Twips top, const char* caption,
                                double points, Underline underline = Underline::No) {
  forms::ControlDesign design;
  design.kind = forms::ControlKind::Label;
  design.name = name;
  design.index = index;
  // Only the top varies: 120 on the left plus 3255 of width leaves another 120 of the 3495 client
  // width, so the centred text sits in the middle of the form.
  design.geometry = {120, top, 3255, 255};
  design.caption = language::Translate(caption);
  design.alignment = forms::Alignment::Center;
  design.font = forms::Font{"ＭＳ Ｐゴシック", points, true, underline == Underline::Yes, 128};
  design.foreColor = forms::Rgb{255, 255, 255};
  design.transparent = true;  // the gradient shows through
  return design;
}

forms::FormDesign frmAboutDesign() {
  forms::FormDesign design;
  design.name = "frmAbout";
  design.caption = language::Translate("バージョン情報");
  design.clientWidth = 3495;
  design.clientHeight = 2175;
  design.border = forms::BorderStyle::FixedSingle;
  design.controlBox = true;
  design.minButton = false;
  design.maxButton = false;
  design.icon = kIconResource;
  forms::ControlDesign address =
      AboutLabel("lblID", -1, 1680, kContactAddress, 11.25, Underline::Yes);
  const std::string version = std::string("Tavrolin Version ") + kShortVersion;
  address.mousePointer = kHandCursorResource;
  // The Label1 indexes must stay 0 to 3, because the constructor's loop looks up exactly these to
  // attach their clicks.
  design.controls = {
      AboutLabel("Label1", 0, 240, "WAVファイル取り出しツール", 12),
      AboutLabel("Label1", 1, 600, version.c_str(), 12),
      AboutLabel("Label1", 2, 960, "© 2026 Tavrolin developers", 11.25),
      AboutLabel("Label1", 3, 1440, "作者へのメール", 11.25),
      address,
  };
  return design;
}

}  // namespace

frmAbout::frmAbout(forms::Application& app) : Form(app, frmAboutDesign()) {
  OnLoad = [this] { Form_Load(); };
  OnClick = [this] { Form_Click(); };
  for (std::int16_t index = 0; index < 4; ++index) {
    Label1(index).OnClick = [this, index] { Label1_Click(index); };
  }
  lblID().OnClick = [this] { lblID_Click(); };
}

// Drawn once per load into the persistent image: 256 bands from black at
// the top to pure blue at the bottom.
void frmAbout::Form_Load() {
  runs::CentreOnScreen(*this);
  SetAutoRedraw(true);
  SetDrawStyle(kDrawInsideSolid);
  SetDrawWidth(2);
  SetScaleMode(kPixels);
  // The height becomes 512 units, two for each band, so the loop's coordinates do not depend on
  // the window's real height.
  SetScaleHeight(2 * kBands);
  for (int i = 0; i < kBands; ++i) {
    // Band 0 covers 0 to 2 in black; band 255 covers 510 to 512 in blue 255, the largest value the
    // cast can hold.
    FillBox(0, 2 * i, ScaleWidth(), 2 * i + 2, forms::Rgb{0, 0, static_cast<std::uint8_t>(i)});
  }
}

// The shell's answer at or below this: it could not open the file.
constexpr int kShellOpened = 32;
// After the page's name.
constexpr const char* kPageNotOpened = "%s\r\nを開けませんでした。";

void OpenPage(forms::Application& app, const std::string& page) {
  // Exactly 32 still counts as a failure; 33 is the first answer taken as success.
  if (app.ShellExecute({"open", page, "", forms::kSwShow}) > kShellOpened) return;
  runs::ShowFailure(app, language::Format(kPageNotOpened, {page}));
}

void frmAbout::Form_Click() { Unload(); }

void frmAbout::Label1_Click(std::int16_t /*Index*/) { Unload(); }

void frmAbout::lblID_Click() {
  // The label's caption doubles as the mail address, so changing the shown text changes the link
  // too.
  OpenPage(App(), "mailto:" + lblID().Caption());
  Unload();
}

}  // namespace tavrolin::ui
