// The forms runtime: a model of windows and controls driven by events on one
// thread. Windows of the program are plain C++ on this model; a Backend shows
// them on a real platform (or records them, in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrolin::forms {

class Application;
class Backend;
class Form;
class Control;

using Twips = int;  // 1/1440 inch

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class Alignment { Left, Right, Center };
enum class BorderStyle { None, FixedSingle, Sizable };
enum class ShowMode { Modeless, Modal };

// An empty name means the platform's default user-interface font.
struct Font {
  std::string name;
  double size = 9;
  bool bold = false;
  bool underline = false;
  int charset = 1;  // 128 = Shift_JIS
  friend bool operator==(const Font&, const Font&) = default;
};

struct Geometry {
  Twips left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

enum class ControlKind { Label, CommandButton, TextBox, OptionButton, Frame };

// Which property changed, as told to the back-end.
enum class Property {
  Caption,   // Form, Label, CommandButton, OptionButton, Frame
  Text,      // TextBox
  SelStart,  // TextBox caret
  Value,     // OptionButton
  Visible,
  Enabled,
  Geometry,  // Control geometry, Form Left/Top
  Font,
  ForeColor,
  ToolTip,
  Picture,  // Form image (persistent drawing) repainted
  ZOrder,   // Form brought to front
  Focus,    // Form: the focused control changed
};

// Design-time values of a control, kept as data beside each form's code.
struct ControlDesign {
  ControlKind kind = ControlKind::Label;
  std::string name;
  int index = -1;         // -1: not part of a control array
  std::string container;  // "" for the form; else "Name" or "Name(Index)" of a Frame
  Geometry geometry;
  std::string caption;  // caption of labels, buttons, option buttons, frames;
                        // the initial text of text boxes
  Alignment alignment = Alignment::Left;
  std::optional<Font> font;  // none: the form's font
  std::optional<Rgb> foreColor;
  bool transparent = false;  // label background
  std::string toolTip;
  int maxLength = 0;          // text boxes; 0 = no limit
  bool acceptsDrops = false;  // text boxes in manual drop mode with a handler
  bool graphical = false;     // buttons and option buttons drawn as push buttons/pictures
  std::string picture;        // resource name of the icon shown on a graphical button
  std::string mousePointer;   // resource name of a custom cursor; "" = default
  bool border = true;         // frames: false draws no caption and no box
  bool visible = true;
  bool enabled = true;
  int tabIndex = -1;  // order among the controls that can take the focus
};

class Control {
 public:
  Control(Form& owner, const ControlDesign& design);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return design_.kind; }
  const std::string& Name() const { return design_.name; }
  int Index() const { return design_.index; }
  std::string QualifiedName() const;  // "Text1(0)" or "Text2"
  const ControlDesign& Design() const { return design_; }
  Form& Owner() const { return owner_; }
  Control* Container() const { return container_; }  // null: the form itself

  const Geometry& GetGeometry() const { return geometry_; }
  void Move(Twips left, Twips top, Twips width, Twips height);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // True when this control and every container above it are visible.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  const std::string& ToolTipText() const { return toolTip_; }
  void SetToolTipText(const std::string& text);
  int TabIndex() const { return design_.tabIndex; }
  // Its own font, or the form's when the design names none.
  const Font& GetFont() const;
  // A kind that takes the focus: text boxes, command buttons, option buttons.
  static bool TakesFocus(ControlKind kind);
  // Can take the focus now: a kind that takes it, visible on screen, enabled, form enabled.
  bool CanFocus() const;
  void SetFocus();

  // Back to the design-time values; Unload does this for every control.
  virtual void ResetToDesign();

 protected:
  void Changed(Property property);
  // A user's click, key or drop reaches it: the form loaded and enabled, the
  // control and its containers enabled and visible.
  bool TakesUserInput() const;
  ControlDesign design_;

 private:
  friend class Form;
  // This control and every container above it visible and enabled.
  bool ShownAndEnabledUpward() const;
  Form& owner_;
  Control* container_ = nullptr;
  Geometry geometry_;
  bool visible_ = true;
  bool enabled_ = true;
  std::string toolTip_;
};

class Label : public Control {
 public:
  Label(Form& owner, const ControlDesign& design);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  Alignment GetAlignment() const { return design_.alignment; }
  std::optional<Rgb> ForeColor() const { return design_.foreColor; }
  bool Transparent() const { return design_.transparent; }
  const std::string& MousePointer() const { return design_.mousePointer; }
  std::function<void()> OnClick;
  void ResetToDesign() override;

 private:
  std::string caption_;
};

class CommandButton : public Control {
 public:
  CommandButton(Form& owner, const ControlDesign& design);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool Graphical() const { return design_.graphical; }
  const std::string& Picture() const { return design_.picture; }
  std::function<void()> OnClick;
  void ResetToDesign() override;

 private:
  std::string caption_;
};

// The dropped data object of a manual drop.
struct DataObject {
  static constexpr int kFileListFormat = 15;
  std::vector<int> formats;        // the clipboard formats offered
  std::vector<std::string> files;  // the file list, when format 15 is offered
  bool GetFormat(int format) const;
  // Item by position, counting from 1. Throws std::out_of_range.
  const std::string& Files(int position) const;
};

class TextBox : public Control {
 public:
  TextBox(Form& owner, const ControlDesign& design);
  const std::string& Text() const { return text_; }
  // Cuts to MaxLength characters (code points), also for text the program sets.
  void SetText(const std::string& text);
  int MaxLength() const { return design_.maxLength; }
  // Caret position in characters, clamped to the text's length.
  int SelStart() const { return selStart_; }
  void SetSelStart(int position);
  bool AcceptsDrops() const { return design_.acceptsDrops; }

  std::function<void()> OnLostFocus;
  // The character's code in and out; 0 out discards it.
  std::function<void(std::int16_t& keyAscii)> OnKeyPress;
  std::function<void(const DataObject& data)> OnDrop;

  // Runs the key filter on one typed character and, when it passes, puts it
  // at the caret (Backspace, 8, deletes before it). Returns the code that
  // came out of the filter (0: discarded). Native back-ends whose control
  // edits by itself call RaiseKeyPress and then SetTextFromUser.
  std::int16_t TypeCharacter(std::int16_t keyAscii);
  std::int16_t RaiseKeyPress(std::int16_t keyAscii);
  // The native control's text after the user edited it; not echoed back.
  void SetTextFromUser(const std::string& text, int selStart);
  void ResetToDesign() override;

 private:
  std::string text_;
  int selStart_ = 0;
};

class OptionButton : public Control {
 public:
  OptionButton(Form& owner, const ControlDesign& design);
  const std::string& Caption() const { return design_.caption; }
  bool Value() const { return value_; }
  // Selecting one clears the others of the same container; raises OnClick
  // when it becomes selected.
  void SetValue(bool value);
  bool Graphical() const { return design_.graphical; }
  std::function<void()> OnClick;
  void ResetToDesign() override;

 private:
  bool value_ = false;
};

class Frame : public Control {
 public:
  Frame(Form& owner, const ControlDesign& design);
  const std::string& Caption() const { return design_.caption; }
  bool Border() const { return design_.border; }
};

// The caption of a label, button, option button or frame; "" for a text box.
const std::string& CaptionOf(const Control& control);

// Where an arrow key takes the focus from an option button (which selects the
// one it lands on): the next (step 1) or previous (step -1) of the option
// buttons that share its container and can take the focus, in reading order
// (by rows from the top, each row from the left), round at the ends; null when
// it has no other. Back-ends follow this rather than their own window order.
Control* OptionAfterArrow(const Control& option, int step);

struct MenuDesign {
  std::string name;
  std::string parent;   // "" for the menu bar
  std::string caption;  // "&" marks the access key; "-" is a separator
  bool enabled = true;
  bool visible = true;
  bool checked = false;  // a check mark beside the item
};

class Menu {
 public:
  explicit Menu(Form& owner, const MenuDesign& design) : owner_(owner), design_(design) {}
  const std::string& Name() const { return design_.name; }
  const std::string& Caption() const { return design_.caption; }
  bool Separator() const { return design_.caption == "-"; }
  bool Enabled() const { return design_.enabled; }
  Menu* Parent() const { return parent_; }
  const std::vector<Menu*>& Items() const { return items_; }
  Form& Owner() const { return owner_; }
  bool Visible() const { return design_.visible; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  std::function<void()> OnClick;

 private:
  friend class Form;
  Form& owner_;
  MenuDesign design_;
  bool checked_ = design_.checked;
  Menu* parent_ = nullptr;
  std::vector<Menu*> items_;
};

// A form's persistent image (AutoRedraw): pixels kept by the model, shown by
// the back-end. Coordinates follow ScaleMode 3 (pixels) with an optional
// vertical scale (ScaleHeight). Empty until the first drawing, which sizes it
// to the client area in pixels over the button-face grey; Unload empties it.
struct Image {
  int width = 0, height = 0;  // pixels
  std::vector<Rgb> pixels;    // row-major
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct FormDesign {
  std::string name;
  std::string caption;
  Twips clientWidth = 0, clientHeight = 0;
  BorderStyle border = BorderStyle::FixedSingle;
  bool controlBox = true;
  bool minButton = true;
  bool maxButton = false;
  std::string icon;          // resource name; "" = none
  std::optional<Font> font;  // none: the platform's default
  std::vector<ControlDesign> controls;
  std::vector<MenuDesign> menus;
};

class Form {
 public:
  Form(Application& app, FormDesign design);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Application& App() const { return app_; }
  const FormDesign& Design() const { return design_; }
  const std::string& Name() const { return design_.name; }

  // Controls, in the order of the design. Lookups throw std::out_of_range.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  Control& ControlNamed(const std::string& name, int index = -1) const;
  template <typename T>
  T& Get(const std::string& name, int index = -1) const {
    return dynamic_cast<T&>(ControlNamed(name, index));
  }
  const std::vector<std::unique_ptr<Menu>>& Menus() const { return menus_; }
  std::vector<Menu*> MenuBar() const;  // top-level menus in order
  Menu& MenuNamed(const std::string& name) const;
  std::vector<Control*> TabOrder() const;                          // focusable kinds by tab index
  std::vector<Control*> Children(const Control* container) const;  // direct children

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  // Outer size, client area plus the back-end's frame, caption and menu bar.
  Twips Width() const;
  Twips Height() const;
  Twips Left() const { return left_; }
  Twips Top() const { return top_; }
  void Move(Twips left, Twips top);
  const Font& GetFont() const;

  bool Loaded() const { return loaded_; }
  bool Shown() const { return shown_; }
  // Loads the form if needed (running OnLoad once), without showing it.
  void Load();
  // Loads, shows, gives the first control in tab order the focus the first
  // time; Modal runs events until the form is unloaded.
  void Show(ShowMode mode = ShowMode::Modeless);
  // Hides, forgets the window and puts every control back to its design values.
  void Unload();
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void ZOrder();  // bring to front
  Control* ActiveControl() const { return focused_; }

  // Persistent drawing.
  void SetAutoRedraw(bool on) { autoRedraw_ = on; }
  bool AutoRedraw() const { return autoRedraw_; }
  // Taken and let go: FillBox paints solid boxes whatever the style and width,
  // which is all the program draws.
  void SetDrawStyle(int /*style*/) {}
  void SetDrawWidth(int /*width*/) {}
  void SetScaleMode(int mode);    // 3 = pixels (the only one supported)
  void SetScaleHeight(double h);  // vertical units over the client height
  double ScaleWidth() const;      // horizontal units (pixels)
  double ScaleHeight() const;
  // Line (x1, y1)-(x2, y2), colour, BF: a filled box in scale units. It takes
  // the pixels whose centres lie inside, so boxes that meet leave no gap.
  void FillBox(double x1, double y1, double x2, double y2, Rgb color);
  const Image& Picture() const { return image_; }

  std::function<void()> OnLoad;
  std::function<void()> OnClick;  // click on the background
  // A close request (close box); default: Unload. Forms without a control box
  // never get one from a back-end that honours the flags.
  std::function<void()> OnCloseRequest;

  // ---- User actions: called by back-ends and tests. Each is ignored while
  // the form or the control is disabled, as a real window would be.
  // The focus moves first (LostFocus of the box being left runs), then the
  // click is handled.
  void UserClick(Control& control);
  void UserClickBackground();
  void UserFocus(Control& control);  // Tab, or a click into a box
  void UserMenu(Menu& menu);
  void UserDrop(TextBox& box, const DataObject& data);
  void UserClose();

 private:
  friend class Control;
  void MoveFocus(Control* target);
  void Notify(Control* control, Property property);
  Control* Find(const std::string& qualified) const;
  void ResetImage();
  void EnsureImage();
  // The client area in whole pixels (a part pixel of the design's twips is dropped).
  int ClientPixelsX() const;
  int ClientPixelsY() const;

  Application& app_;
  FormDesign design_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<std::unique_ptr<Menu>> menus_;
  std::string caption_;
  Twips left_ = 0, top_ = 0;
  bool loaded_ = false;
  bool shown_ = false;
  bool focusGiven_ = false;  // the first-show focus was given since the load
  bool enabled_ = true;
  Control* focused_ = nullptr;
  bool autoRedraw_ = false;
  int scaleMode_ = 1;
  double scaleHeight_ = 0;
  Image image_;
};

// A control array: Text1(0), Text1(1).
template <typename T>
class ControlArray {
 public:
  ControlArray(Form& form, std::string name) : form_(form), name_(std::move(name)) {}
  T& operator()(int index) const { return form_.Get<T>(name_, index); }

 private:
  Form& form_;
  std::string name_;
};

// ---- Message boxes.
enum class MsgBoxIcon { None, Critical, Question, Exclamation, Information };
enum class MsgBoxButtons { OkOnly, OkCancel };
enum class MsgBoxResult { Ok, Cancel };

struct MessageBoxRequest {
  std::string text;
  MsgBoxIcon icon = MsgBoxIcon::None;
  MsgBoxButtons buttons = MsgBoxButtons::OkOnly;
  std::string title;
};

// A message's text for a back-end that breaks lines with LF alone: CR LF and
// a lone CR each become one line break.
std::string MessageLines(const std::string& text);

// ---- Standard dialogs, given their records as data.
// The open-file record's defaults are the values the program's picker passes.
struct OpenFileRecord {
  std::uint32_t structSize = 76;  // the record's size in the ANSI call
  const Form* owner = nullptr;
  std::string filter;  // description NUL pattern NUL
  int filterIndex = 1;
  int maxFile = 256;  // characters of the file-name buffer, NUL included
  int maxFileTitle = 256;
  std::string initialDir;
  std::string title;
  std::uint32_t flags = 0;
};

struct BrowseFolderRecord {
  const Form* owner = nullptr;
  std::string title;
  std::uint32_t flags = 0;  // 1 = only file-system folders
};

// The user's folders a program may fall back on.
enum class UserFolderKind {
  Music,  // the desktop's music folder (xdg-user-dir MUSIC, FOLDERID_Music)
  Home,   // the home folder (FOLDERID_Profile on Windows)
};

// The shell's SW_SHOW: the opened window shown and activated as it is.
inline constexpr int kSwShow = 5;

struct ShellExecuteRequest {
  std::string verb;       // "open"
  std::string file;       // a path, a web address or "mailto:..."
  std::string directory;  // "" here
  int show = kSwShow;     // how the opened window is shown
};

// The program's own facts and services, as the runtime offers them.
class Application {
 public:
  explicit Application(Backend& backend);
  Backend& GetBackend() const { return backend_; }

  void DoEvents();
  MsgBoxResult MsgBox(const std::string& text, MsgBoxIcon icon, MsgBoxButtons buttons,
                      const std::string& title);
  Twips ScreenWidth() const;
  Twips ScreenHeight() const;
  int TwipsPerPixelX() const;
  int TwipsPerPixelY() const;
  bool PrevInstance() const;
  std::string Command() const;  // the command line after the program's name
  std::string Path() const;     // the program's folder, no trailing separator
  std::string CurDir() const;   // the process's current folder
  // The user's music or home folder; "" where the platform names none.
  std::string UserFolder(UserFolderKind kind) const;
  // The open-file dialog: the file-name buffer's text up to its first NUL, or
  // none when it was cancelled or failed.
  std::optional<std::string> GetOpenFileName(const OpenFileRecord& record);
  // The folder browser: the path buffer as SHGetPathFromIDList left it (may
  // hold trailing NULs), or none when cancelled.
  std::optional<std::string> BrowseForFolder(const BrowseFolderRecord& record);
  int ShellExecute(const ShellExecuteRequest& request);
  // The program's own settings, kept between runs: the value saved under
  // section and key, or fallback when none was.
  std::string GetSetting(const std::string& section, const std::string& key,
                         const std::string& fallback = {}) const;
  void SaveSetting(const std::string& section, const std::string& key, const std::string& value);
  // Ends the program at once: every form is unloaded, the main loop stops.
  void End();
  bool Ended() const { return ended_; }

  // Forms currently loaded, in load order.
  const std::vector<Form*>& LoadedForms() const { return loaded_; }

 private:
  friend class Form;
  Backend& backend_;
  std::vector<Form*> loaded_;
  bool ended_ = false;
};

}  // namespace tavrolin::forms
