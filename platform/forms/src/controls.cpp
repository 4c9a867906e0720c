/*
 * Keeps the state of each control and applies the rules for changing it. Constructors and
 * ResetToDesign take their values from the design, while the property setters store the new value
 * and then report it through Changed to the owning form. Input and focus depend on the form's
 * state and on the whole chain of containers. Text boxes count the caret and the length limit in
 * characters but edit a UTF-8 string, so positions are converted to byte offsets before each edit.
 * Option buttons act as a group with the others in their container.
 */
#include <algorithm>
#include <stdexcept>

#include "forms/forms.h"
#include "utf8.h"

namespace tavrolin::forms {

// Virtual calls do not reach derived overrides during construction, so this resets only the base
// fields; derived classes initialise their own text.
Control::Control(Form& owner, const ControlDesign& design) : design_(design), owner_(owner) {
  Control::ResetToDesign();
}

std::string Control::QualifiedName() const {
  // A negative index means no control array: Text1 with index 0 gives "Text1(0)", Text2 with index
  // -1 gives "Text2".
  if (design_.index < 0) return design_.name;
  return design_.name + "(" + std::to_string(design_.index) + ")";
}

void Control::Move(Twips left, Twips top, Twips width, Twips height) {
  // Stored before the notification, so whoever handles it reads the new value. The other setters
  // here keep the same order.
  geometry_ = Geometry{left, top, width, height};
  Changed(Property::Geometry);
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  Changed(Property::Visible);
}

void Control::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed(Property::Enabled);
}

void Control::SetToolTipText(const std::string& text) {
  toolTip_ = text;
  Changed(Property::ToolTip);
}

// Walks from the control up to the form, where the container is null. A visible, enabled button
// inside a hidden frame therefore gives false.
bool Control::ShownAndEnabledUpward() const {
  for (const Control* control = this; control != nullptr; control = control->container_) {
    if (!control->visible_ || !control->enabled_) return false;
  }
  return true;
}

bool Control::TakesUserInput() const {
  return owner_.Loaded() && owner_.Enabled() && ShownAndEnabledUpward();
}

bool Control::TakesFocus(ControlKind kind) {
  return kind == ControlKind::TextBox || kind == ControlKind::CommandButton ||
         kind == ControlKind::OptionButton;
}

bool Control::CanFocus() const {
  return TakesFocus(design_.kind) && owner_.Enabled() && ShownAndEnabledUpward();
}

const Font& Control::GetFont() const { return design_.font ? *design_.font : owner_.GetFont(); }

// A control that cannot take the focus keeps it where it is, as giving the
// focus to a hidden or disabled box would fail on a real window.
void Control::SetFocus() {
  if (owner_.Loaded() && CanFocus()) owner_.MoveFocus(this);
}

// Writes the fields directly and raises no Changed, so the form is not notified of a reset.
void Control::ResetToDesign() {
  geometry_ = design_.geometry;
  visible_ = design_.visible;
  enabled_ = design_.enabled;
  toolTip_ = design_.toolTip;
}

void Control::Changed(Property property) { owner_.Notify(this, property); }

// ---- Label

Label::Label(Form& owner, const ControlDesign& design)
    : Control(owner, design), caption_(design.caption) {}

void Label::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(Property::Caption);
}

void Label::ResetToDesign() {
  Control::ResetToDesign();
  caption_ = design_.caption;
}

// ---- CommandButton

CommandButton::CommandButton(Form& owner, const ControlDesign& design)
    : Control(owner, design), caption_(design.caption) {}

void CommandButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(Property::Caption);
}

void CommandButton::ResetToDesign() {
  Control::ResetToDesign();
  caption_ = design_.caption;
}

// ---- DataObject

bool DataObject::GetFormat(int format) const {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

const std::string& DataObject::Files(int position) const {
  // Positions run from 1 to the file count: with two files, 1 and 2 are valid, while 0 and 3
  // throw.
  if (position < 1 || static_cast<std::size_t>(position) > files.size()) {
    throw std::out_of_range("DataObject::Files: no item " + std::to_string(position));
  }
  return files[static_cast<std::size_t>(position) - 1];
}

// ---- TextBox

namespace {

// A limit of zero or less means none. The cut falls between characters, so a multi-byte character
// is never split.
std::string CutToLimit(const std::string& text, int maxLength) {
  if (maxLength <= 0) return text;
  return text.substr(0, utf8::Offset(text, maxLength));
}

}  // namespace

TextBox::TextBox(Form& owner, const ControlDesign& design)
    : Control(owner, design), text_(CutToLimit(design.caption, design.maxLength)) {}

// Setting the text puts the caret at the start, as an edit control does.
void TextBox::SetText(const std::string& text) {
  text_ = CutToLimit(text, design_.maxLength);
  selStart_ = 0;
  Changed(Property::Text);
}

void TextBox::SetSelStart(int position) {
  // The end of the text is a valid caret place: with five characters, 9 becomes 5 and -1 becomes
  // 0.
  selStart_ = std::clamp(position, 0, utf8::CodePoints(text_));
  Changed(Property::SelStart);
}

std::int16_t TextBox::RaiseKeyPress(std::int16_t keyAscii) {
  if (OnKeyPress) OnKeyPress(keyAscii);
  return keyAscii;
}

// The code is a UTF-16 unit read as unsigned, so the BMP fits in 16 bits;
// surrogates and control characters other than Backspace insert nothing.
std::int16_t TextBox::TypeCharacter(std::int16_t keyAscii) {
  if (!TakesUserInput()) return 0;
  if (Owner().ActiveControl() != this) SetFocus();
  const std::int16_t passed = RaiseKeyPress(keyAscii);
  if (passed == 0) return 0;
  // Going through the unsigned type prevents sign extension: U+8A9E arrives as -30050 and becomes
  // 0x8A9E again, not 0xFFFF8A9E.
  const char32_t codePoint = static_cast<std::uint16_t>(passed);
  constexpr char32_t kBackspace = 8;
  if (codePoint == kBackspace) {
    if (selStart_ > 0) {
      // Removes one whole character, whatever its bytes. In "aé" with the caret at 2, the offsets
      // are 1 and 3, so two bytes go. At caret 0 nothing changes, yet the code is still returned.
      const std::size_t from = utf8::Offset(text_, selStart_ - 1);
      const std::size_t to = utf8::Offset(text_, selStart_);
      text_.erase(from, to - from);
      --selStart_;
      Changed(Property::Text);
      Changed(Property::SelStart);
    }
    return passed;
  }
  const bool insertable =
      codePoint >= 0x20 && codePoint != 0x7F && (codePoint < 0xD800 || codePoint > 0xDFFF);
  // A full box inserts nothing but still returns the code, so a nonzero result does not prove that
  // the text changed.
  const bool roomLeft = design_.maxLength <= 0 || utf8::CodePoints(text_) < design_.maxLength;
  if (insertable && roomLeft) {
    text_.insert(utf8::Offset(text_, selStart_), utf8::Encode(codePoint));
    ++selStart_;
    Changed(Property::Text);
    Changed(Property::SelStart);
  }
  return passed;
}

void TextBox::SetTextFromUser(const std::string& text, int selStart) {
  text_ = CutToLimit(text, design_.maxLength);
  // Clamped against the text already cut: with a limit of 5, seven characters and a caret at 7
  // leave it at 5.
  selStart_ = std::clamp(selStart, 0, utf8::CodePoints(text_));
}

void TextBox::ResetToDesign() {
  Control::ResetToDesign();
  text_ = CutToLimit(design_.caption, design_.maxLength);
  selStart_ = 0;
}

// ---- OptionButton

OptionButton::OptionButton(Form& owner, const ControlDesign& design) : Control(owner, design) {}

void OptionButton::SetValue(bool value) {
  // Selecting the button that is already selected stops here, so OnClick does not run again.
  if (value == value_) return;
  if (!value) {
    value_ = false;
    Changed(Property::Value);
    return;
  }
  // The others are cleared before this one is set, so no notification finds two selected. OnClick
  // runs last and sees the finished group.
  for (Control* sibling : Owner().Children(Container())) {
    if (sibling != this && sibling->Kind() == ControlKind::OptionButton) {
      auto& option = static_cast<OptionButton&>(*sibling);
      if (option.value_) {
        option.value_ = false;
        option.Changed(Property::Value);
      }
    }
  }
  value_ = true;
  Changed(Property::Value);
  if (OnClick) OnClick();
}

void OptionButton::ResetToDesign() {
  Control::ResetToDesign();
  value_ = false;
}

// ---- Frame

Frame::Frame(Form& owner, const ControlDesign& design) : Control(owner, design) {}

Control* OptionAfterArrow(const Control& option, int step) {
  std::vector<Control*> group;
  for (const auto& control : option.Owner().Controls()) {
    if (control->Kind() == ControlKind::OptionButton &&
        control->Container() == option.Container() && control->CanFocus()) {
      group.push_back(control.get());
    }
  }
  // Only equal tops form a row: tops 100 and 101 are two rows. The stable sort keeps design order
  // for buttons at the same position.
  std::stable_sort(group.begin(), group.end(), [](const Control* a, const Control* b) {
    const Geometry& first = a->GetGeometry();
    const Geometry& second = b->GetGeometry();
    return first.top != second.top ? first.top < second.top : first.left < second.left;
  });
  const auto here = std::find(group.begin(), group.end(), &option);
  // An option that cannot take the focus itself is not in the group, so it gets null too.
  if (here == group.end() || group.size() < 2) return nullptr;
  const auto size = static_cast<std::ptrdiff_t>(group.size());
  // Adding size keeps the index from going negative: with three buttons, step -1 from index 0
  // gives (0 - 1 + 3) % 3 = 2, the last one.
  const std::ptrdiff_t next = ((here - group.begin()) + step % size + size) % size;
  return group[static_cast<std::size_t>(next)];
}

// The casts rely on the design's kind matching the class that was constructed. The static empty
// string gives text boxes a reference that outlives the call.
const std::string& CaptionOf(const Control& control) {
  static const std::string kNone;
  switch (control.Kind()) {
    case ControlKind::Label:
      return static_cast<const Label&>(control).Caption();
    case ControlKind::CommandButton:
      return static_cast<const CommandButton&>(control).Caption();
    case ControlKind::OptionButton:
      return static_cast<const OptionButton&>(control).Caption();
    case ControlKind::Frame:
      return static_cast<const Frame&>(control).Caption();
    case ControlKind::TextBox:
      break;
  }
  return kNone;
}

}  // namespace tavrolin::forms
