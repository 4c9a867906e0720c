#include "qtforms/qt_backend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStringView>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <utility>

#include "encoding/utf8.h"
#include "instance_lock.h"

namespace tavrolin::qtforms {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }
std::string FromQt(const QString& text) { return text.toStdString(); }

// The model counts characters in code points, Qt in UTF-16 units; the
// encoding library holds the rule.
std::u16string_view Units(const QString& text) {
  const QStringView view(text);
  return {view.utf16(), static_cast<std::size_t>(view.size())};
}
int CodePointsBefore(const QString& text, int units) {
  return static_cast<int>(
      encoding::Utf16CodePoints(Units(text), static_cast<std::size_t>(std::max(units, 0))));
}
int UnitsBefore(const QString& text, int codePoints) {
  return static_cast<int>(
      encoding::Utf16Units(Units(text), static_cast<std::size_t>(std::max(codePoints, 0))));
}

// The design's Japanese face when it is installed, else one that is.
QString FontFamily(const std::string& name) {
  QString wanted = ToQt(name);
  const QStringList installed = QFontDatabase::families();
  if (installed.contains(wanted)) return wanted;
  static const char* const kFallbacks[] = {"IPAPGothic", "IPA Pゴシック", "Noto Sans CJK JP",
                                           "VL PGothic", "TakaoPGothic",  "IPAGothic"};
  for (const char* fallback : kFallbacks) {
    if (installed.contains(QString::fromUtf8(fallback))) return QString::fromUtf8(fallback);
  }
  return wanted;
}

QFont ToQtFont(const forms::Font& font, const QFont& base) {
  QFont result = base;
  if (!font.name.empty()) result.setFamily(FontFamily(font.name));
  result.setPointSizeF(font.size);
  result.setBold(font.bold);
  result.setUnderline(font.underline);
  return result;
}

Qt::Alignment ToQtAlignment(forms::Alignment alignment) {
  switch (alignment) {
    case forms::Alignment::Right:
      return Qt::AlignRight | Qt::AlignTop;
    case forms::Alignment::Center:
      return Qt::AlignHCenter | Qt::AlignTop;
    case forms::Alignment::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignTop;
}

QString MessageText(const std::string& text) { return ToQt(forms::MessageLines(text)); }

// The face of the Japanese desktop the windows were laid out on.
constexpr const char* kDefaultFace = "ＭＳ Ｐゴシック";

// The font of the windows without one of their own, for every window we make.
QFont UiFont() { return ToQtFont(forms::Font{kDefaultFace, 9}, QApplication::font()); }

// Qt's own dialogs speak the program's language: Japanese, whatever the
// desktop's locale. Once per process; the translator lives with the application.
void InstallQtTranslation() {
  static bool installed = false;
  if (installed || !QCoreApplication::instance()) return;
  installed = true;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

// A pushed-in, highlighted face for the selected one of a pair of option
// buttons drawn as push buttons, as the Windows program shows it; the style's
// own checked face is barely darker than the raised one.
constexpr const char* kPressedOptionStyle =
    "QPushButton:checked { background-color: palette(highlight); color: palette(highlighted-text);"
    " border: 2px inset palette(dark); }";

// An option button drawn as a push button. The style's own focus mark does
// not show on the pressed face, so it draws one of its own: a dotted frame
// inside the edge, as the Windows program's buttons have.
class PushOptionButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QPen pen(palette().color(isChecked() ? QPalette::HighlightedText : QPalette::ButtonText));
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    constexpr int kInset = 5;  // inside the pressed face's 2-pixel edge
    painter.drawRect(rect().adjusted(kInset, kInset, -kInset - 1, -kInset - 1));
  }
};

// A menu's separator lines as plain as a Windows menu's: the style's own is
// nearly the colour of the menu and vanishes on many screens.
constexpr const char* kMenuSeparatorStyle =
    "QMenu::separator { height: 1px; background: palette(dark); margin: 4px 2px; }";

// Room for the name column beside size, type and date in Japanese.
constexpr QSize kFileDialogSize(760, 460);
constexpr int kSidebarWidth = 150;

// Columns of a file dialog's detail view as wide as what they show, the name
// taking what is left.
void FitColumns(QFileDialog& dialog) {
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    if (header->count() == 0) continue;
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  // The places beside the listing wide enough for their Japanese names.
  if (auto* splitter = dialog.findChild<QSplitter*>()) {
    const int total = std::max(splitter->width(), kFileDialogSize.width());
    splitter->setSizes({kSidebarWidth, total - kSidebarWidth});
  }
}

// A cursor file's hot spot: the first image's entry of its directory.
QPoint CursorHotSpot(const std::string& curFile) {
  std::ifstream in(curFile, std::ios::binary);
  unsigned char header[14] = {};
  if (curFile.empty() || !in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  const int type = header[2] | header[3] << 8;
  if (type != 2) return {0, 0};
  return {header[10] | header[11] << 8, header[12] | header[13] << 8};
}

}  // namespace

// ---- The windows.

// The client area: the form's persistent image and clicks on its background.
class ClientArea final : public QWidget {
 public:
  explicit ClientArea(forms::Form& form) : form_(form) {}
  QImage picture;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (picture.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      form_.UserClickBackground();
    }
  }

 private:
  forms::Form& form_;
};

// The top-level window; a close request goes to the model, which decides.
class TopWindow final : public QMainWindow {
 public:
  TopWindow(QtBackend& backend, QtBackend::Window& window) : backend_(backend), window_(window) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    backend_.WindowCloseRequested(window_);
  }

 private:
  QtBackend& backend_;
  QtBackend::Window& window_;
};

struct QtBackend::Window {
  forms::Form* form = nullptr;
  QPointer<TopWindow> top;
  ClientArea* client = nullptr;
  std::map<const forms::Control*, QWidget*> widgets;
  std::map<const QObject*, forms::Control*> controls;
  std::map<const forms::Menu*, QAction*> actions;
  QEventLoop* modalLoop = nullptr;
};

namespace {

// One filter for every control widget: focus, keys, drops and label clicks.
class ControlFilter final : public QObject {
 public:
  explicit ControlFilter(QtBackend& backend) : backend_(backend) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    return backend_.ControlEvent(watched, event) || QObject::eventFilter(watched, event);
  }

 private:
  QtBackend& backend_;
};

}  // namespace

// ---- Construction.

QtBackend::QtBackend(QtOptions options)
    : options_(std::move(options)), filter_(std::make_unique<ControlFilter>(*this)) {
  // The model decides when the program ends, not the last window closing.
  QApplication::setQuitOnLastWindowClosed(false);
  InstallQtTranslation();
}

QtBackend::~QtBackend() {
  for (auto& [form, window] : windows_) delete window->top.data();
  windows_.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReleaseInstanceLock(lockDescriptor_);
}

QtBackend::Window* QtBackend::Find(const forms::Form& form) const {
  const auto found = windows_.find(&form);
  return found == windows_.end() ? nullptr : found->second.get();
}

std::pair<QtBackend::Window*, forms::Control*> QtBackend::FindControl(const QObject* widget) const {
  for (const auto& [form, window] : windows_) {
    const auto found = window->controls.find(widget);
    if (found != window->controls.end()) return {window.get(), found->second};
  }
  return {nullptr, nullptr};
}

QWidget* QtBackend::WidgetOf(const forms::Control& control) const {
  const Window* window = Find(control.Owner());
  if (!window) return nullptr;
  const auto found = window->widgets.find(&control);
  return found == window->widgets.end() ? nullptr : found->second;
}

double QtBackend::Dpi() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchX() : 96.0;
}

int QtBackend::Pixels(forms::Twips twips) const {
  return static_cast<int>(std::lround(twips * Dpi() / 1440.0));
}

forms::Twips QtBackend::ToTwips(int pixels) const {
  return static_cast<forms::Twips>(std::lround(pixels * 1440.0 / Dpi()));
}

std::string QtBackend::ResourceFile(const std::string& name, const char* extension) const {
  if (name.empty()) return {};
  const QString folder =
      ToQt(options_.resourceFolder.empty() ? AppPath() : options_.resourceFolder);
  const QString file = QDir(folder).filePath(ToQt(name).toLower() + QLatin1String(extension));
  return QFileInfo::exists(file) ? FromQt(file) : std::string();
}

// ---- Building a window from the model.

void QtBackend::FormLoaded(forms::Form& form) {
  if (Find(form)) return;
  auto owned = std::make_unique<Window>();
  Window& window = *owned;
  window.form = &form;
  windows_[&form] = std::move(owned);

  const forms::FormDesign& design = form.Design();
  window.top = new TopWindow(*this, window);
  TopWindow& top = *window.top;
  top.setObjectName(ToQt(form.Name()));

  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (design.controlBox) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (design.minButton) flags |= Qt::WindowMinimizeButtonHint;
    if (design.maxButton && design.border == forms::BorderStyle::Sizable) {
      flags |= Qt::WindowMaximizeButtonHint;
    }
  }
  top.setWindowFlags(flags);

  window.client = new ClientArea(form);
  window.client->setObjectName(QStringLiteral("client"));
  // Without a font of its own a window takes the desktop's, in the Japanese
  // face its layout was made for: a narrower one's texts would wrap.
  forms::Font windowFont = design.font.value_or(forms::Font{kDefaultFace, 9});
  if (windowFont.name.empty()) windowFont.name = kDefaultFace;
  window.client->setFont(ToQtFont(windowFont, window.client->font()));
  top.setCentralWidget(window.client);
  const QSize clientSize(Pixels(design.clientWidth), Pixels(design.clientHeight));
  if (design.border == forms::BorderStyle::Sizable) {
    window.client->resize(clientSize);
  } else {
    window.client->setFixedSize(clientSize);
    top.layout()->setSizeConstraint(QLayout::SetFixedSize);
  }

  const std::string icon = ResourceFile(design.icon, ".png");
  if (!icon.empty()) top.setWindowIcon(QIcon(ToQt(icon)));

  // Menus: the bar's items in order, each with its own items below it.
  for (forms::Menu* barItem : form.MenuBar()) {
    QMenu* menu = top.menuBar()->addMenu(ToQt(barItem->Caption()));
    menu->setObjectName(ToQt(barItem->Name()));
    menu->setStyleSheet(QString::fromLatin1(kMenuSeparatorStyle));
    menu->setEnabled(barItem->Enabled());
    for (forms::Menu* item : barItem->Items()) {
      if (item->Separator()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(ToQt(item->Caption()));
      action->setObjectName(ToQt(item->Name()));
      action->setEnabled(item->Enabled());
      window.actions[item] = action;
      ApplyMenu(window, *item);
      forms::Form* owner = &form;
      QObject::connect(action, &QAction::triggered, action, [this, item, owner] {
        owner->UserMenu(*item);
        // Qt flipped a checked item by itself; the model's mark is the one that holds.
        if (Window* still = Find(*owner)) ApplyMenu(*still, *item);
      });
    }
  }

  // Containers come before what they hold in the design, so parents exist.
  for (const auto& control : form.Controls()) BuildControl(window, *control);
  // The design lists the front-most control first (the option buttons stand
  // over the panels' upper edge).
  for (auto control = form.Controls().rbegin(); control != form.Controls().rend(); ++control) {
    window.widgets[control->get()]->raise();
  }

  // The tab chain in the model's order; labels and frames never take the focus.
  QWidget* previous = nullptr;
  for (forms::Control* control : form.TabOrder()) {
    QWidget* widget = window.widgets[control];
    if (!widget) continue;
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }

  ApplyForm(window, forms::Property::Caption);
  ApplyForm(window, forms::Property::Geometry);
  ApplyForm(window, forms::Property::Enabled);
  ApplyForm(window, forms::Property::Picture);
}

void QtBackend::BuildControl(Window& window, forms::Control& control) {
  QWidget* parent = window.client;
  if (forms::Control* container = control.Container()) {
    if (QWidget* found = window.widgets[container]) parent = found;
  }
  QWidget* widget = nullptr;

  switch (control.Kind()) {
    case forms::ControlKind::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      auto& model = static_cast<forms::Label&>(control);
      label->setAlignment(ToQtAlignment(model.GetAlignment()));
      label->setAutoFillBackground(!model.Transparent());
      const std::string pointer = ResourceFile(model.MousePointer(), ".png");
      if (!pointer.empty()) {
        const QPoint hotSpot = CursorHotSpot(ResourceFile(model.MousePointer(), ".cur"));
        label->setCursor(QCursor(QPixmap(ToQt(pointer)), hotSpot.x(), hotSpot.y()));
      } else if (!model.MousePointer().empty()) {
        label->setCursor(Qt::PointingHandCursor);
      }
      widget = label;
      break;
    }
    case forms::ControlKind::CommandButton: {
      auto& model = static_cast<forms::CommandButton&>(control);
      const std::string picture = ResourceFile(model.Picture(), ".png");
      QAbstractButton* button = nullptr;
      if (model.Graphical() && !picture.empty()) {
        auto* tool = new QToolButton(parent);
        tool->setIcon(QIcon(ToQt(picture)));
        tool->setIconSize(QSize(32, 32));
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button = tool;
      } else {
        auto* push = new QPushButton(parent);
        push->setAutoDefault(false);
        button = push;
      }
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [this, button] { Clicked(button); });
      widget = button;
      break;
    }
    case forms::ControlKind::OptionButton: {
      auto& model = static_cast<forms::OptionButton&>(control);
      QAbstractButton* button = nullptr;
      if (model.Graphical()) {
        auto* push = new PushOptionButton(parent);
        push->setAutoDefault(false);
        push->setStyleSheet(QString::fromLatin1(kPressedOptionStyle));
        button = push;
      } else {
        button = new QRadioButton(parent);
      }
      // The model keeps one option of a container selected, not Qt.
      button->setCheckable(true);
      button->setAutoExclusive(false);
      QObject::connect(button, &QAbstractButton::clicked, button,
                       [this, button] { Clicked(button); });
      widget = button;
      break;
    }
    case forms::ControlKind::TextBox: {
      auto* edit = new QLineEdit(parent);
      auto& model = static_cast<forms::TextBox&>(control);
      edit->setMaxLength(model.MaxLength() > 0 ? model.MaxLength() : 32767);
      // Drops are the program's to handle, never inserted by the edit itself.
      edit->setAcceptDrops(model.AcceptsDrops());
      QObject::connect(edit, &QLineEdit::textEdited, edit, [this, edit] { Edited(edit); });
      widget = edit;
      break;
    }
    case forms::ControlKind::Frame: {
      auto& model = static_cast<forms::Frame&>(control);
      if (model.Border() && !model.Caption().empty()) {
        widget = new QGroupBox(ToQt(model.Caption()), parent);
      } else {
        auto* frame = new QFrame(parent);
        frame->setFrameStyle(model.Border() ? (QFrame::Box | QFrame::Sunken) : QFrame::NoFrame);
        widget = frame;
      }
      break;
    }
  }

  widget->setObjectName(ToQt(control.QualifiedName()));
  widget->setFocusPolicy(forms::Control::TakesFocus(control.Kind()) ? Qt::StrongFocus
                                                                    : Qt::NoFocus);
  widget->installEventFilter(filter_.get());
  window.widgets[&control] = widget;
  window.controls[widget] = &control;

  for (const forms::Property property :
       {forms::Property::Geometry, forms::Property::Caption, forms::Property::Text,
        forms::Property::Value, forms::Property::Font, forms::Property::ForeColor,
        forms::Property::ToolTip, forms::Property::Enabled, forms::Property::Visible}) {
    Apply(window, control, property);
  }
}

// ---- Model → widgets.

void QtBackend::Changed(forms::Form& form, forms::Control* control, forms::Property property) {
  Window* window = Find(form);
  if (!window) return;
  // Qt moves the focus on by itself when the focused widget is hidden or
  // disabled; that is the program's doing, not a user's Tab.
  const bool wasSyncing = std::exchange(syncingFocus_, true);
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{syncingFocus_, wasSyncing};
  if (control) {
    Apply(*window, *control, property);
  } else {
    ApplyForm(*window, property);
  }
}

void QtBackend::MenuChanged(forms::Form& form, forms::Menu& menu) {
  if (Window* window = Find(form)) ApplyMenu(*window, menu);
}

// A checked item is checkable only while it is checked, as a Windows menu
// shows a mark only beside the checked ones.
void QtBackend::ApplyMenu(Window& window, const forms::Menu& menu) {
  const auto found = window.actions.find(&menu);
  if (found == window.actions.end()) return;
  QAction* action = found->second;
  const QSignalBlocker blocker(action);
  action->setCheckable(menu.Checked());
  action->setChecked(menu.Checked());
}

void QtBackend::Apply(Window& window, forms::Control& control, forms::Property property) {
  QWidget* widget = window.widgets[&control];
  if (!widget) return;
  const QSignalBlocker blocker(widget);
  switch (property) {
    case forms::Property::Caption: {
      const std::string& caption = forms::CaptionOf(control);
      if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(ToQt(caption));
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(ToQt(caption));
      break;
    }
    case forms::Property::Text:
    case forms::Property::SelStart:
      if (auto* box = dynamic_cast<forms::TextBox*>(&control)) {
        auto* edit = static_cast<QLineEdit*>(widget);
        const QString text = ToQt(box->Text());
        if (edit->text() != text) edit->setText(text);
        edit->setCursorPosition(UnitsBefore(text, box->SelStart()));
      }
      break;
    case forms::Property::Value:
      if (auto* option = dynamic_cast<forms::OptionButton*>(&control)) {
        static_cast<QAbstractButton*>(widget)->setChecked(option->Value());
        // Tab stops at the selected option button only, as on Windows: landing
        // on another would select it and switch the panel under the user.
        widget->setFocusPolicy(option->Value() ? Qt::StrongFocus : Qt::ClickFocus);
      }
      break;
    case forms::Property::Visible:
      widget->setVisible(control.Visible());
      break;
    case forms::Property::Enabled:
      widget->setEnabled(control.Enabled());
      break;
    case forms::Property::Geometry: {
      const forms::Geometry& g = control.GetGeometry();
      widget->setGeometry(Pixels(g.left), Pixels(g.top), Pixels(g.width), Pixels(g.height));
      break;
    }
    case forms::Property::Font:
      if (auto* label = dynamic_cast<forms::Label*>(&control)) {
        const forms::Font& font = label->GetFont();
        if (!font.name.empty() || label->Design().font) {
          widget->setFont(ToQtFont(font, window.client->font()));
        }
      }
      break;
    case forms::Property::ForeColor:
      if (auto* label = dynamic_cast<forms::Label*>(&control); label && label->ForeColor()) {
        const forms::Rgb colour = *label->ForeColor();
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, QColor(colour.r, colour.g, colour.b));
        widget->setPalette(palette);
      }
      break;
    case forms::Property::ToolTip:
      widget->setToolTip(ToQt(control.ToolTipText()));
      break;
    case forms::Property::Picture:
    case forms::Property::ZOrder:
    case forms::Property::Focus:
      break;
  }
}

void QtBackend::ApplyForm(Window& window, forms::Property property) {
  forms::Form& form = *window.form;
  TopWindow& top = *window.top;
  switch (property) {
    case forms::Property::Caption:
      top.setWindowTitle(ToQt(form.Caption()));
      break;
    case forms::Property::Geometry:
      top.move(Pixels(form.Left()), Pixels(form.Top()));
      break;
    case forms::Property::Enabled:
      top.setEnabled(form.Enabled());
      break;
    case forms::Property::Picture: {
      const forms::Image& image = form.Picture();
      QImage picture;
      if (image.width > 0 && image.height > 0) {
        picture = QImage(image.width, image.height, QImage::Format_RGB32);
        for (int y = 0; y < image.height; ++y) {
          auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
          for (int x = 0; x < image.width; ++x) {
            const forms::Rgb pixel = image.At(x, y);
            line[x] = qRgb(pixel.r, pixel.g, pixel.b);
          }
        }
      }
      window.client->picture = picture;
      window.client->update();
      break;
    }
    case forms::Property::ZOrder:
      top.raise();
      top.activateWindow();
      break;
    case forms::Property::Focus:
      SyncFocus(window);
      break;
    case forms::Property::Visible:
      top.setVisible(form.Shown());
      break;
    default:
      break;
  }
}

void QtBackend::SyncFocus(Window& window) {
  forms::Control* active = window.form->ActiveControl();
  if (!active) return;
  QWidget* widget = window.widgets[active];
  if (!widget || widget->hasFocus()) return;
  const bool wasSyncing = std::exchange(syncingFocus_, true);
  widget->setFocus(Qt::OtherFocusReason);
  syncingFocus_ = wasSyncing;
}

void QtBackend::FormShown(forms::Form& form, forms::ShowMode mode) {
  Window* window = Find(form);
  if (!window) return;
  TopWindow& top = *window->top;
  top.setWindowModality(mode == forms::ShowMode::Modal ? Qt::ApplicationModal : Qt::NonModal);
  top.show();
  top.raise();
  top.activateWindow();
  SyncFocus(*window);
}

void QtBackend::FormUnloaded(forms::Form& form) {
  const auto found = windows_.find(&form);
  if (found == windows_.end()) return;
  std::unique_ptr<Window> window = std::move(found->second);
  windows_.erase(found);
  if (window->modalLoop) window->modalLoop->quit();
  if (TopWindow* top = window->top.data()) {
    top->hide();
    // The unload may come from one of this window's own handlers.
    top->deleteLater();
  }
  if (windows_.empty() && mainLoop_) mainLoop_->quit();
}

// ---- Widgets → model.

void QtBackend::WindowCloseRequested(Window& window) {
  forms::Form& form = *window.form;
  if (form.Design().controlBox) {
    form.UserClose();
    return;
  }
  // A window without a close box, which some window managers offer all the
  // same, is closed only by its one button (the progress windows' stop).
  forms::Control* only = nullptr;
  for (const auto& control : form.Controls()) {
    if (control->Kind() != forms::ControlKind::CommandButton) continue;
    if (only) return;
    only = control.get();
  }
  if (only) form.UserClick(*only);
}

void QtBackend::Clicked(QObject* widget) {
  auto [window, control] = FindControl(widget);
  if (!control) return;
  forms::Form& form = *window->form;
  form.UserClick(*control);
  // Qt toggled the button by itself; the model's value is the one that holds.
  if (dynamic_cast<forms::OptionButton*>(control)) {
    if (Window* still = Find(form)) Apply(*still, *control, forms::Property::Value);
  }
}

void QtBackend::Edited(QObject* widget) {
  auto [window, control] = FindControl(widget);
  auto* box = dynamic_cast<forms::TextBox*>(control);
  if (!box) return;
  auto* edit = static_cast<QLineEdit*>(widget);
  box->SetTextFromUser(FromQt(edit->text()),
                       CodePointsBefore(edit->text(), edit->cursorPosition()));
}

bool QtBackend::ControlEvent(QObject* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      break;
    default:
      return false;
  }
  auto [window, control] = FindControl(widget);
  if (!control) return false;
  switch (event->type()) {
    case QEvent::FocusIn: {
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Only a move by the user is news to the model; window activation and
      // our own SyncFocus just restore what the model already has.
      if (syncingFocus_ || reason == Qt::ActiveWindowFocusReason ||
          reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason) {
        return false;
      }
      if (window->form->ActiveControl() != control) window->form->UserFocus(*control);
      return false;
    }
    case QEvent::KeyPress:
      if (auto* box = dynamic_cast<forms::TextBox*>(control)) {
        return KeyPressed(*static_cast<QLineEdit*>(widget), *box, *static_cast<QKeyEvent*>(event));
      }
      if (control->Kind() == forms::ControlKind::OptionButton) {
        return ArrowPressed(*control, *static_cast<QKeyEvent*>(event));
      }
      return false;
    case QEvent::InputMethod:
      if (auto* box = dynamic_cast<forms::TextBox*>(control)) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        if (input->commitString().isEmpty() || !box->OnKeyPress) return false;
        // Every committed character goes through the key filter like a typed one.
        QString accepted;
        for (const QChar character : input->commitString()) {
          const std::int16_t code =
              box->RaiseKeyPress(static_cast<std::int16_t>(character.unicode()));
          if (code != 0) accepted += QChar(static_cast<char16_t>(code));
        }
        auto* edit = static_cast<QLineEdit*>(widget);
        {
          const QSignalBlocker blocker(edit);
          edit->insert(accepted);
        }
        Edited(edit);
        return true;
      }
      return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (auto* box = dynamic_cast<forms::TextBox*>(control); box && box->AcceptsDrops()) {
        auto* drag = static_cast<QDropEvent*>(event);
        drag->acceptProposedAction();
        return true;
      }
      return false;
    case QEvent::Drop:
      if (auto* box = dynamic_cast<forms::TextBox*>(control); box && box->AcceptsDrops()) {
        return Dropped(*window, *box, *static_cast<QDropEvent*>(event));
      }
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Labels and frames keep their clicks: they are not the window's background.
      return control->Kind() == forms::ControlKind::Label ||
             control->Kind() == forms::ControlKind::Frame;
    case QEvent::MouseButtonRelease:
      if (control->Kind() == forms::ControlKind::Label) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QWidget*>(widget);
        if (mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
          window->form->UserClick(*control);
        }
        return true;
      }
      return control->Kind() == forms::ControlKind::Frame;
    default:
      return false;
  }
}

bool QtBackend::KeyPressed(QLineEdit& edit, forms::TextBox& box, QKeyEvent& event) {
  std::int16_t code = 0;
  if (event.key() == Qt::Key_Backspace) {
    code = 8;
  } else if (event.text().size() == 1 && !(event.modifiers() & Qt::ControlModifier)) {
    code = static_cast<std::int16_t>(event.text()[0].unicode());
  } else {
    return false;  // keys without a character (arrows, Delete, shortcuts) are the edit's
  }
  const std::int16_t result = box.RaiseKeyPress(code);
  if (result == code) return false;  // the edit takes it as typed
  if (result == 0) return true;      // discarded
  // The key handler may have unloaded the form.
  if (!Find(box.Owner())) return true;
  {
    const QSignalBlocker blocker(&edit);
    if (result == 8) {
      edit.backspace();
    } else {
      edit.insert(QString(QChar(static_cast<char16_t>(result))));
    }
  }
  Edited(&edit);
  return true;
}

// The arrows move through the option group, selecting as they go, as option
// buttons do on Windows; Qt would move the focus to the next widget instead.
bool QtBackend::ArrowPressed(forms::Control& option, QKeyEvent& event) {
  if (event.modifiers() & ~Qt::KeypadModifier) return false;
  int step = 0;
  switch (event.key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      step = 1;
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      step = -1;
      break;
    default:
      return false;
  }
  if (forms::Control* next = forms::OptionAfterArrow(option, step)) {
    option.Owner().UserFocus(*next);
  }
  return true;
}

bool QtBackend::Dropped(Window& window, forms::TextBox& box, QDropEvent& event) {
  const QMimeData* mime = event.mimeData();
  forms::DataObject data;
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (url.isLocalFile())
        data.files.push_back(FromQt(QDir::toNativeSeparators(url.toLocalFile())));
    }
    if (!data.files.empty()) data.formats.push_back(forms::DataObject::kFileListFormat);
  }
  if (mime->hasText()) data.formats.push_back(1);  // plain text, which no handler takes
  event.acceptProposedAction();
  window.form->UserDrop(box, data);
  return true;
}

// ---- The event loop.

void QtBackend::DoEvents() {
  if (ended_) return;
  const auto now = std::chrono::steady_clock::now();
  if (options_.eventsInterval.count() > 0 && now - lastEvents_ < options_.eventsInterval) return;
  lastEvents_ = now;
  if (options_.onEventsStep) options_.onEventsStep();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::RunModal(forms::Form& form) {
  Window* window = Find(form);
  if (!window || ended_) return;
  QEventLoop loop;
  window->modalLoop = &loop;
  loop.exec();
  if (Window* still = Find(form)) still->modalLoop = nullptr;
}

void QtBackend::Run() {
  if (windows_.empty() || ended_) return;
  QEventLoop loop;
  mainLoop_ = &loop;
  loop.exec();
  mainLoop_ = nullptr;
}

void QtBackend::End() {
  ended_ = true;
  for (auto& [form, window] : windows_) {
    if (window->modalLoop) window->modalLoop->quit();
  }
  if (mainLoop_) mainLoop_->quit();
}

// ---- Services.

QWidget* QtBackend::DialogParent() const {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (const auto& [form, window] : windows_) {
    if (window->top && window->top->isVisible() && window->top->isEnabled()) return window->top;
  }
  return nullptr;
}

void QtBackend::RunDialogHook(QDialog& dialog) {
  if (options_.onDialog) options_.onDialog(dialog);
}

forms::MsgBoxResult QtBackend::MessageBox(const forms::MessageBoxRequest& request) {
  QMessageBox box(DialogParent());
  // The windows' face, not the application's default, which may be a fixed-width one.
  box.setFont(UiFont());
  box.setWindowTitle(ToQt(request.title));
  box.setTextFormat(Qt::PlainText);
  box.setText(MessageText(request.text));
  switch (request.icon) {
    case forms::MsgBoxIcon::Critical:
      box.setIcon(QMessageBox::Critical);
      break;
    case forms::MsgBoxIcon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case forms::MsgBoxIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case forms::MsgBoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case forms::MsgBoxIcon::None:
      break;
  }
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setText(QStringLiteral("OK"));
  QPushButton* cancel = nullptr;
  if (request.buttons == forms::MsgBoxButtons::OkCancel) {
    cancel = box.addButton(QMessageBox::Cancel);
    cancel->setText(QStringLiteral("キャンセル"));
    box.setEscapeButton(cancel);
  } else {
    box.setEscapeButton(ok);
  }
  box.setDefaultButton(ok);
  box.setWindowModality(Qt::ApplicationModal);
  RunDialogHook(box);
  box.exec();
  // Escape and the close box count as the escape button, Cancel where there is one.
  if (cancel && box.clickedButton() != ok) return forms::MsgBoxResult::Cancel;
  return forms::MsgBoxResult::Ok;
}

forms::FrameSize QtBackend::NonClientSize(const forms::Form& form) const {
  forms::FrameSize size;
  const Window* window = Find(form);
  int menuHeight = 0;
  if (window && window->top) {
    const TopWindow& top = *window->top;
    if (top.isVisible()) {
      lastFrame_ = top.frameGeometry().size() - top.geometry().size();
    }
    if (!form.MenuBar().empty()) menuHeight = top.menuBar()->sizeHint().height();
  }
  size.width = ToTwips(lastFrame_.width());
  size.height = ToTwips(lastFrame_.height() + menuHeight);
  return size;
}

forms::Twips QtBackend::ScreenWidth() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int pixels = screen ? screen->geometry().width() : 1024;
  return ToTwips(pixels);
}

forms::Twips QtBackend::ScreenHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int pixels = screen ? screen->geometry().height() : 768;
  return ToTwips(pixels);
}

int QtBackend::TwipsPerPixelX() const { return ToTwips(1); }

int QtBackend::TwipsPerPixelY() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return static_cast<int>(std::lround(1440.0 / dpi));
}

bool QtBackend::PrevInstance() const {
  if (prevInstance_ < 0) {
    const std::string file =
        options_.lockFile.empty() ? DefaultInstanceLockFile() : options_.lockFile;
    prevInstance_ = TakeInstanceLock(file, lockDescriptor_) ? 0 : 1;
  }
  return prevInstance_ == 1;
}

std::string QtBackend::CommandLine() const { return options_.commandLine; }

std::string QtBackend::AppPath() const {
  if (!options_.appPath.empty()) return options_.appPath;
  return FromQt(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

std::string QtBackend::CurrentDirectory() const {
  return FromQt(QDir::toNativeSeparators(QDir::currentPath()));
}

std::optional<std::string> QtBackend::GetOpenFileName(const forms::OpenFileRecord& record) {
  constexpr std::uint32_t kFileMustExist = 0x1000;
  QFileDialog dialog(DialogParent(), ToQt(record.title), ToQt(record.initialDir));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((record.flags & kFileMustExist) ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters =
      ToQt(QtNameFilters(record.filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(record.filterIndex, 1, static_cast<int>(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.resize(kFileDialogSize);
  FitColumns(dialog);
  RunDialogHook(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = QDir::toNativeSeparators(dialog.selectedFiles().first());
  // The record's buffer holds maxFile characters with the closing NUL; a longer
  // name makes the dialog fail, as it does on Windows.
  if (chosen.size() + 1 > record.maxFile) return std::nullopt;
  return FromQt(chosen);
}

std::optional<std::string> QtBackend::BrowseForFolder(const forms::BrowseFolderRecord& record) {
  QFileDialog dialog(DialogParent(), ToQt(record.title), QDir::homePath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.resize(kFileDialogSize);
  FitColumns(dialog);
  RunDialogHook(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return FromQt(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

int QtBackend::ShellExecute(const forms::ShellExecuteRequest& request) {
  const QUrl url(ToQt(DesktopUrl(request)));
  const bool opened = options_.openUrl ? options_.openUrl(url) : QDesktopServices::openUrl(url);
  // As the shell answers: above 32 when it took the request.
  constexpr int kOpened = 42, kNoAssociation = 31;
  return opened ? kOpened : kNoAssociation;
}

QString QtBackend::SettingsFile() const {
  return ToQt(options_.settingsFile.empty() ? DefaultSettingsFile() : options_.settingsFile);
}

std::optional<std::string> QtBackend::GetSetting(const std::string& section,
                                                 const std::string& key) const {
  const QSettings settings(SettingsFile(), QSettings::IniFormat);
  const QVariant value = settings.value(ToQt(section + "/" + key));
  if (!value.isValid()) return std::nullopt;
  return FromQt(value.toString());
}

void QtBackend::SaveSetting(const std::string& section, const std::string& key,
                            const std::string& value) {
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  settings.setValue(ToQt(section + "/" + key), ToQt(value));
  settings.sync();
}

std::string DefaultSettingsFile() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return FromQt(QDir(folder).filePath(QStringLiteral("Tavrolin/Tavrolin.conf")));
}

// ---- Conversions.

std::string QtNameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : filter) {
    if (c == '\0') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);

  std::string result;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Windows patterns are ';'-separated and "*.*" matches names without a dot too.
    std::string patterns;
    std::size_t start = 0;
    const std::string& list = parts[i + 1];
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(';', start), list.size());
      std::string pattern = list.substr(start, end - start);
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) patterns += (patterns.empty() ? "" : " ") + pattern;
      start = end + 1;
    }
    if (!result.empty()) result += ";;";
    // Qt reads the patterns from the last parentheses; the dialog shows only the description.
    result += parts[i] + " (" + patterns + ")";
  }
  return result;
}

std::string DesktopUrl(const forms::ShellExecuteRequest& request) {
  const QString file = ToQt(request.file);
  // A scheme of two letters or more ("http:", "mailto:"); "C:" is a drive.
  const qsizetype colon = file.indexOf(QLatin1Char(':'));
  bool scheme = colon >= 2;
  for (qsizetype i = 0; scheme && i < colon; ++i) {
    const QChar c = file[i];
    scheme = c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
             c == QLatin1Char('.');
    if (i == 0) scheme = scheme && c.isLetter();
  }
  if (scheme) return FromQt(QUrl(file, QUrl::TolerantMode).toString(QUrl::FullyEncoded));
  QString path = QDir::fromNativeSeparators(file);
  if (QDir::isRelativePath(path) && !request.directory.empty()) {
    path = QDir(ToQt(request.directory)).filePath(path);
  }
  return FromQt(QUrl::fromLocalFile(QDir(path).absolutePath()).toString(QUrl::FullyEncoded));
}

}  // namespace tavrolin::qtforms
