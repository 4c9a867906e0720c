/*
 * Builds a form from its design and keeps its live state, telling the back-end of changes while
 * the form is loaded. The constructor checks the design and links controls to frames and menus to
 * parents, so later methods can follow those pointers. Load, Show and Unload move the form through
 * its life; Unload returns the state to the design, so the form can be loaded again. The User
 * methods check that an action is allowed before running the program's handler. Handlers can move
 * the focus or unload the form, so state is tested again after some of them. Drawing fills an
 * image made on first use.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "forms/backend.h"
#include "forms/forms.h"

namespace tavrolin::forms {

namespace {

std::unique_ptr<Control> MakeControl(Form& form, const ControlDesign& design) {
  switch (design.kind) {
    case ControlKind::Label:
      return std::make_unique<Label>(form, design);
    case ControlKind::CommandButton:
      return std::make_unique<CommandButton>(form, design);
    case ControlKind::TextBox:
      return std::make_unique<TextBox>(form, design);
    case ControlKind::OptionButton:
      return std::make_unique<OptionButton>(form, design);
    case ControlKind::Frame:
      return std::make_unique<Frame>(form, design);
  }
  // Reached only when the design holds a kind that matches none of the cases above.
  throw std::invalid_argument("unknown control kind");
}

// The plain button face, until something is drawn over it.
constexpr Rgb kBackground{0xF0, 0xF0, 0xF0};

// Pixels whose centre lies in [from, to): bands that meet leave no gap and
// never share a pixel, so a later band does not eat into an earlier one.
std::pair<int, int> PixelSpan(double from, double to, int limit) {
  // The ends may come in either order. With a large enough limit, [0, 2.5) gives pixels 0 and 1,
  // and [2.5, 5) gives 2 to 4, because the centre of pixel 2 lies exactly at 2.5 and belongs to
  // the later band.
  if (to < from) std::swap(from, to);
  const double first = std::ceil(from - 0.5);
  const double last = std::ceil(to - 0.5) - 1;
  // Clamped while still a double, since converting a value outside the range of int is undefined.
  // A span wholly outside the image comes out empty.
  const int begin = static_cast<int>(std::clamp(first, 0.0, static_cast<double>(limit)));
  const int end = static_cast<int>(std::clamp(last + 1, 0.0, static_cast<double>(limit)));
  return {begin, end};
}

}  // namespace

Form::Form(Application& app, FormDesign design)
    : app_(app), design_(std::move(design)), caption_(design_.caption) {
  for (const ControlDesign& controlDesign : design_.controls) {
    auto control = MakeControl(*this, controlDesign);
    // Searched before the control is added, so it is compared with the earlier ones and not with
    // itself.
    if (Find(control->QualifiedName()) != nullptr) {
      throw std::invalid_argument(design_.name + ": two controls named " +
                                  control->QualifiedName());
    }
    controls_.push_back(std::move(control));
  }
  // A second pass, because a frame may stand after its contents in the design. An empty container
  // name leaves the control directly on the form.
  for (auto& control : controls_) {
    const std::string& containerName = control->Design().container;
    if (containerName.empty()) continue;
    Control* container = Find(containerName);
    if (container == nullptr || container->Kind() != ControlKind::Frame) {
      throw std::invalid_argument(design_.name + "." + control->QualifiedName() + ": no frame " +
                                  containerName);
    }
    control->container_ = container;
  }
  // A frame placed inside itself would make every visibility walk endless.
  for (auto& control : controls_) {
    std::size_t depth = 0;
    for (Control* up = control->container_; up != nullptr; up = up->container_) {
      // With three controls a sound chain has at most two containers, so a count above the number
      // of controls can only come from a loop.
      if (++depth > controls_.size()) {
        throw std::invalid_argument(design_.name + "." + control->QualifiedName() +
                                    ": containers form a loop");
      }
    }
  }
  for (const MenuDesign& menuDesign : design_.menus) {
    for (const auto& menu : menus_) {
      if (menu->Name() == menuDesign.name)
        throw std::invalid_argument(design_.name + ": two menus named " + menuDesign.name);
    }
    menus_.push_back(std::make_unique<Menu>(*this, menuDesign));
  }
  // Linked once all menus exist, so a parent may be listed after its items. An unknown parent name
  // makes MenuNamed throw std::out_of_range, not the std::invalid_argument used for the other
  // design errors.
  for (auto& menu : menus_) {
    if (menu->design_.parent.empty()) continue;
    Menu& parent = MenuNamed(menu->design_.parent);
    menu->parent_ = &parent;
    parent.items_.push_back(menu.get());
  }
}

// A form still loaded reports its unloading here, so the application and its back-end must outlive
// it.
Form::~Form() { Unload(); }

Control* Form::Find(const std::string& qualified) const {
  for (const auto& control : controls_) {
    if (control->QualifiedName() == qualified) return control.get();
  }
  return nullptr;
}

// Name and index must both match: a lookup with index -1 does not find element 0 of a control
// array. Unlike Find, which returns null, this throws when there is no match.
Control& Form::ControlNamed(const std::string& name, int index) const {
  for (const auto& control : controls_) {
    if (control->Name() == name && control->Index() == index) return *control;
  }
  throw std::out_of_range(design_.name + ": no control " + name +
                          (index < 0 ? std::string() : "(" + std::to_string(index) + ")"));
}

std::vector<Menu*> Form::MenuBar() const {
  std::vector<Menu*> bar;
  for (const auto& menu : menus_) {
    if (menu->parent_ == nullptr) bar.push_back(menu.get());
  }
  return bar;
}

Menu& Form::MenuNamed(const std::string& name) const {
  for (const auto& menu : menus_) {
    if (menu->Name() == name) return *menu;
  }
  throw std::out_of_range(design_.name + ": no menu " + name);
}

// Controls without a tab index follow the numbered ones, in design order.
std::vector<Control*> Form::TabOrder() const {
  std::vector<Control*> order;
  for (const auto& control : controls_) {
    if (Control::TakesFocus(control->Kind())) order.push_back(control.get());
  }
  // Stable, so controls with equal tab indexes also keep their design order. Disabled or hidden
  // controls are not filtered out here; Show asks CanFocus for that.
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) {
    const bool aNumbered = a->TabIndex() >= 0;
    const bool bNumbered = b->TabIndex() >= 0;
    if (aNumbered != bNumbered) return aNumbered;
    return a->TabIndex() < b->TabIndex();
  });
  return order;
}

// A null container gives the controls that lie directly on the form.
std::vector<Control*> Form::Children(const Control* container) const {
  std::vector<Control*> children;
  for (const auto& control : controls_) {
    if (control->container_ == container) children.push_back(control.get());
  }
  return children;
}

void Form::SetCaption(const std::string& caption) {
  caption_ = caption;
  Notify(nullptr, Property::Caption);
}

Twips Form::Width() const {
  return design_.clientWidth + app_.GetBackend().NonClientSize(*this).width;
}

Twips Form::Height() const {
  return design_.clientHeight + app_.GetBackend().NonClientSize(*this).height;
}

void Form::Move(Twips left, Twips top) {
  left_ = left;
  top_ = top;
  Notify(nullptr, Property::Geometry);
}

const Font& Form::GetFont() const {
  static const Font kPlatformDefault{};
  return design_.font ? *design_.font : kPlatformDefault;
}

// Nothing of the program comes back once it has ended.
void Form::Load() {
  if (loaded_ || app_.Ended()) return;
  // Set before the back-end and OnLoad are called, so a Show or Load from inside the handler does
  // not load the form a second time, and changes the handler makes are reported.
  loaded_ = true;
  focusGiven_ = false;
  app_.loaded_.push_back(this);
  app_.GetBackend().FormLoaded(*this);
  if (OnLoad) OnLoad();
}

void Form::Show(ShowMode mode) {
  Load();
  if (!loaded_) return;  // its load handler unloaded it
  // A form already on screen is not announced again for a modeless Show, but a modal one is
  // announced each time.
  if (!shown_ || mode == ShowMode::Modal) {
    shown_ = true;
    app_.GetBackend().FormShown(*this, mode);
  }
  if (!focusGiven_) {
    // Focus is handed out once per load. If no control can take it now, a later Show does not try
    // again.
    focusGiven_ = true;
    for (Control* control : TabOrder()) {
      if (control->CanFocus()) {
        MoveFocus(control);
        break;
      }
    }
  }
  // Tested again because handlers run while giving the focus may have unloaded the form, and a
  // modal loop would then have nothing to wait for.
  if (mode == ShowMode::Modal && loaded_) app_.GetBackend().RunModal(*this);
}

void Form::Unload() {
  if (!loaded_) return;
  // The back-end is told while the form still has its live state. Clearing loaded_ next silences
  // Notify, so the return to the design values below is not reported as a string of changes.
  app_.GetBackend().FormUnloaded(*this);
  loaded_ = false;
  shown_ = false;
  focusGiven_ = false;
  std::erase(app_.loaded_, this);
  focused_ = nullptr;
  for (auto& control : controls_) control->ResetToDesign();
  for (auto& menu : menus_) menu->checked_ = menu->design_.checked;
  caption_ = design_.caption;
  left_ = 0;
  top_ = 0;
  enabled_ = true;
  autoRedraw_ = false;
  scaleMode_ = 1;
  scaleHeight_ = 0;
  ResetImage();
}

void Form::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Notify(nullptr, Property::Enabled);
}

void Form::ZOrder() { Notify(nullptr, Property::ZOrder); }

// ---- Focus and user actions

// The new control holds the focus while the old box's LostFocus runs, as on a
// real window; an option button that gains it becomes the selected one.
void Form::MoveFocus(Control* target) {
  // Stops a repeated request from notifying again or running LostFocus for a box that keeps the
  // focus.
  if (focused_ == target) return;
  Control* previous = focused_;
  focused_ = target;
  Notify(nullptr, Property::Focus);
  if (previous != nullptr && previous->Kind() == ControlKind::TextBox) {
    auto& box = static_cast<TextBox&>(*previous);
    if (box.OnLostFocus) box.OnLostFocus();
  }
  // If focus goes from a text box to an option button and LostFocus sends it to a third control,
  // the nested call has done its work and the option button must not become selected.
  if (focused_ != target) return;  // the LostFocus handler moved it on
  if (target != nullptr && target->Kind() == ControlKind::OptionButton) {
    static_cast<OptionButton&>(*target).SetValue(true);
  }
}

void Form::UserClick(Control& control) {
  if (&control.Owner() != this || !control.TakesUserInput()) return;
  if (control.CanFocus()) MoveFocus(&control);
  if (!control.TakesUserInput()) return;  // a LostFocus handler disabled or hid it
  switch (control.Kind()) {
    case ControlKind::CommandButton: {
      auto& button = static_cast<CommandButton&>(control);
      if (button.OnClick) button.OnClick();
      break;
    }
    case ControlKind::OptionButton:
      // Needed when the button already has the focus, because MoveFocus then returns before
      // selecting it.
      static_cast<OptionButton&>(control).SetValue(true);
      break;
    case ControlKind::Label: {
      auto& label = static_cast<Label&>(control);
      if (label.OnClick) label.OnClick();
      break;
    }
    case ControlKind::TextBox:
    case ControlKind::Frame:
      break;
  }
}

void Form::UserClickBackground() {
  if (loaded_ && enabled_ && OnClick) OnClick();
}

void Form::UserFocus(Control& control) {
  if (&control.Owner() == this && loaded_ && control.CanFocus()) MoveFocus(&control);
}

void Form::UserMenu(Menu& menu) {
  if (&menu.Owner() != this || !loaded_ || !enabled_ || menu.Separator()) return;
  // A disabled or hidden menu blocks all items below it, so the whole chain up to the menu bar is
  // checked.
  for (const Menu* item = &menu; item != nullptr; item = item->Parent()) {
    if (!item->Enabled() || !item->Visible()) return;
  }
  if (menu.OnClick) menu.OnClick();
}

void Menu::SetChecked(bool checked) {
  checked_ = checked;
  // Before loading, the new state is just stored. Unload restores checked_ directly and so sends
  // no such call.
  if (owner_.Loaded()) owner_.App().GetBackend().MenuChanged(owner_, *this);
}

void Form::UserDrop(TextBox& box, const DataObject& data) {
  if (&box.Owner() != this || !box.TakesUserInput() || !box.AcceptsDrops()) return;
  if (box.OnDrop) box.OnDrop(data);
}

void Form::UserClose() {
  if (!loaded_ || !enabled_ || !design_.controlBox) return;
  // A handler replaces the default: the form stays loaded unless the handler unloads it.
  if (OnCloseRequest) {
    OnCloseRequest();
  } else {
    Unload();
  }
}

// A null control means the form itself changed. While the form is not loaded, setters keep their
// values but nothing is sent.
void Form::Notify(Control* control, Property property) {
  if (loaded_) app_.GetBackend().Changed(*this, control, property);
}

// ---- Persistent drawing

void Form::SetScaleMode(int mode) {
  if (mode != 1 && mode != 3)
    throw std::invalid_argument("ScaleMode: only 1 (twips) and 3 (pixels)");
  scaleMode_ = mode;
  // Changing the mode drops a custom height, so SetScaleHeight has to be called after
  // SetScaleMode.
  scaleHeight_ = 0;
}

void Form::SetScaleHeight(double h) {
  // Zero is refused because scaleHeight_ uses it to mean that no custom height is set, and FillBox
  // divides by the height.
  if (h == 0 || !std::isfinite(h))
    throw std::invalid_argument("ScaleHeight: must be a non-zero number");
  scaleHeight_ = h;
}

double Form::ScaleWidth() const {
  // In pixels the client area is counted in whole pixels, as its image is.
  if (scaleMode_ == 3) return static_cast<double>(ClientPixelsX());
  return design_.clientWidth;
}

double Form::ScaleHeight() const {
  if (scaleHeight_ != 0) return scaleHeight_;
  if (scaleMode_ == 3) return static_cast<double>(ClientPixelsY());
  return design_.clientHeight;
}

// Part of a pixel is dropped: 4000 twips at 15 twips per pixel give 266.
int Form::ClientPixelsX() const { return design_.clientWidth / app_.TwipsPerPixelX(); }
int Form::ClientPixelsY() const { return design_.clientHeight / app_.TwipsPerPixelY(); }

void Form::EnsureImage() {
  const int width = ClientPixelsX();
  const int height = ClientPixelsY();
  // An image of the right size is kept, so successive boxes are drawn over one another.
  if (image_.width == width && image_.height == height && !image_.pixels.empty()) return;
  image_.width = width;
  image_.height = height;
  image_.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                       kBackground);
}

void Form::ResetImage() { image_ = Image{}; }

void Form::FillBox(double x1, double y1, double x2, double y2, Rgb color) {
  EnsureImage();
  const double pixelsPerUnitX = scaleMode_ == 3 ? 1.0 : 1.0 / app_.TwipsPerPixelX();
  // A custom height stretches only the vertical axis. With 300 pixel rows and a height of 256, one
  // unit is about 1.17 rows, so the band from 0 to 1 fills row 0 and the band from 1 to 2 fills
  // row 1.
  const double pixelsPerUnitY = image_.height / ScaleHeight();
  const auto [left, right] = PixelSpan(x1 * pixelsPerUnitX, x2 * pixelsPerUnitX, image_.width);
  const auto [top, bottom] = PixelSpan(y1 * pixelsPerUnitY, y2 * pixelsPerUnitY, image_.height);
  for (int y = top; y < bottom; ++y) {
    auto row = image_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image_.width;
    std::fill(row + left, row + right, color);
  }
  Notify(nullptr, Property::Picture);
}

}  // namespace tavrolin::forms
