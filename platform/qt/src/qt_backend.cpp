// The back-end itself: its making, finding a form's window and a widget's
// control, the model's changes onto the widgets, what the user does back to
// the model, and the event loop. Building a window is form_window.cpp's, each
// control kind its own file's, the desktop's services services.cpp's.
#include "qtforms/qt_backend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <cmath>
#include <utility>

#include "backend.h"
#include "instance_lock.h"
#include "language/language.h"

namespace tavrolin::qtforms {

namespace {

// Qt's own dialogs speak the program's language, whatever the desktop's
// locale: Japanese from Qt's translation, English as Qt writes them. The
// translator lives with the application.
void InstallQtTranslation() {
  if (!QCoreApplication::instance()) return;
  static QPointer<QTranslator> installed;
  const bool japanese = language::Chosen() == language::kWritten;
  if (japanese && installed.isNull()) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ja"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
      installed = translator;
    } else {
      delete translator;
    }
  } else if (!japanese && !installed.isNull()) {
    QCoreApplication::removeTranslator(installed);
    delete installed.data();
  }
}

// One filter for every control widget: focus, keys, drops and label clicks.
class ControlFilter final : public QObject {
 public:
  explicit ControlFilter(QtBackend& backend) : backend_(backend) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // True ends the event here and the widget does not see it; false lets the widget handle it as
    // usual.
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
  // Needs the application object, as the translator becomes its child. It runs here so that the
  // texts are in place before the first dialog is built.
  InstallQtTranslation();
}

// Deleting a top-level widget takes its children along; one already gone reads as null through
// QPointer and is skipped. Windows unloaded earlier may still wait for their deleteLater, and they
// refer to this object, so the pending deletions are carried out here rather than after it is
// gone. The filter goes last, as a member.
QtBackend::~QtBackend() {
  for (auto& [form, window] : windows_) delete window->top.data();
  windows_.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ReleaseInstanceLock(lockDescriptor_);
}

// Compares addresses only and does not look inside the form. Null means the form is not loaded,
// which is also how callers find out that a model call has unloaded it.
QtBackend::Window* QtBackend::Find(const forms::Form& form) const {
  const auto found = windows_.find(&form);
  return found == windows_.end() ? nullptr : found->second.get();
}

ControlWidget* QtBackend::FindWidget(const QObject* widget) const {
  for (const auto& [form, window] : windows_) {
    const auto found = window->byWidget.find(widget);
    if (found != window->byWidget.end()) return found->second;
  }
  return nullptr;
}

ControlWidget* QtBackend::ControlFor(const forms::Control& control) const {
  const Window* window = Find(control.Owner());
  return window ? window->WidgetFor(control) : nullptr;
}

QWidget* QtBackend::WidgetOf(const forms::Control& control) const {
  const ControlWidget* widget = ControlFor(control);
  return widget ? widget->Widget() : nullptr;
}

double QtBackend::Dpi() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchX() : 96.0;
}

// An inch has 1440 twips. At 96 DPI a pixel is 15 twips, so 100 twips are 6.67 pixels and become
// 7. The horizontal DPI serves both axes.
int QtBackend::Pixels(forms::Twips twips) const {
  return static_cast<int>(std::lround(twips * Dpi() / 1440.0));
}

forms::Twips QtBackend::ToTwips(int pixels) const {
  // The reverse of Pixels, but rounding makes the round trip inexact: at 96 DPI 100 twips become 7
  // pixels, and those are 105 twips.
  return static_cast<forms::Twips>(std::lround(pixels * 1440.0 / Dpi()));
}

std::string QtBackend::ResourceFile(const std::string& name, const char* extension) const {
  if (name.empty()) return {};
  const QString folder =
      ToQt(options_.resourceFolder.empty() ? AppPath() : options_.resourceFolder);
  // The name is lowered because file names on Linux are case-sensitive. An empty result stands for
  // no name as well as for no such file, and callers use it to choose their fallback.
  const QString file = QDir(folder).filePath(ToQt(name).toLower() + QLatin1String(extension));
  return QFileInfo::exists(file) ? FromQt(file) : std::string();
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
    if (ControlWidget* widget = window->WidgetFor(*control)) widget->Apply(property);
  } else {
    ApplyForm(*window, property);
  }
}

void QtBackend::SyncFocus(Window& window) {
  forms::Control* active = window.form->ActiveControl();
  if (!active) return;
  const ControlWidget* made = window.WidgetFor(*active);
  QWidget* widget = made ? made->Widget() : nullptr;
  if (!widget || widget->hasFocus()) return;
  const bool wasSyncing = std::exchange(syncingFocus_, true);
  widget->setFocus(Qt::OtherFocusReason);
  syncingFocus_ = wasSyncing;
}

void QtBackend::FormShown(forms::Form& form, forms::ShowMode mode) {
  Window* window = Find(form);
  if (!window) return;
  TopWindow& top = *window->top;
  // The modality is set before show, since Qt applies it when a window is shown, not while it is
  // visible. This call does not wait for a modal form; the waiting is RunModal's part.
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
  // The record leaves the map first, so handlers of this form that are still on the stack get null
  // from Find and stop touching it. The local pointer keeps the record alive until this method
  // ends.
  windows_.erase(found);
  // Quitting only marks the loop as finished; RunModal goes on once control has returned to its
  // loop.
  if (window->modalLoop) window->modalLoop->quit();
  if (TopWindow* top = window->top.data()) {
    top->hide();
    // The unload may come from one of this window's own handlers.
    top->deleteLater();
  }
  // Qt is told not to quit with its last window, so this is what ends Run when no form is left.
  // During the program's start there is no main loop yet and nothing happens.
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
  // Looks for exactly one command button. With one, closing the window counts as a click on it;
  // with none or with two or more the request is ignored, since there is no clear choice.
  for (const auto& control : form.Controls()) {
    if (control->Kind() != forms::ControlKind::CommandButton) continue;
    if (only) return;
    only = control.get();
  }
  if (only) form.UserClick(*only);
}

void QtBackend::Clicked(QObject* widget) {
  if (ControlWidget* control = FindWidget(widget)) control->Clicked();
}

void QtBackend::Edited(QObject* widget) {
  if (ControlWidget* control = FindWidget(widget)) control->Edited();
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
  ControlWidget* control = FindWidget(widget);
  if (!control) return false;
  if (event->type() != QEvent::FocusIn) return control->Event(*event);
  const auto reason = static_cast<QFocusEvent*>(event)->reason();
  // Only a move by the user is news to the model; window activation and
  // our own SyncFocus just restore what the model already has.
  if (syncingFocus_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
      reason == Qt::MenuBarFocusReason) {
    return false;
  }
  forms::Control& model = control->Model();
  if (model.Owner().ActiveControl() != &model) model.Owner().UserFocus(model);
  return false;
}

// ---- The event loop.

void QtBackend::DoEvents() {
  // After End no more events are let through, so a long-running step that still calls this cannot
  // start new handlers.
  if (ended_) return;
  const auto now = std::chrono::steady_clock::now();
  // With 20 ms, a call 5 ms after the last step returns at once and one after 20 ms runs. An
  // interval of 0 lets every call through.
  if (options_.eventsInterval.count() > 0 && now - lastEvents_ < options_.eventsInterval) return;
  // Noted before the events run, so a handler that calls DoEvents itself is held to the interval
  // too, instead of nesting at once.
  lastEvents_ = now;
  if (options_.onEventsStep) options_.onEventsStep();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::RunModal(forms::Form& form) {
  Window* window = Find(form);
  // A form that was unloaded before the call, or a program already ended, must not enter the loop:
  // the quit that would end it has already happened.
  if (!window || ended_) return;
  QEventLoop loop;
  // The loop lives on this stack frame; the record points to it so that FormUnloaded and End can
  // quit it. Several modal forms may nest, each with its own loop.
  window->modalLoop = &loop;
  loop.exec();
  // After an unload the record is gone and there is nothing to reset. After End the form is still
  // loaded, and its pointer must not outlast the loop.
  if (Window* still = Find(form)) still->modalLoop = nullptr;
}

void QtBackend::Run() {
  // Without windows nothing would ever quit the loop, so it is not entered.
  if (windows_.empty() || ended_) return;
  QEventLoop loop;
  mainLoop_ = &loop;
  loop.exec();
  mainLoop_ = nullptr;
}

void QtBackend::End() {
  // Set before the loops are quit, so code that goes on as they unwind cannot start a new modal
  // loop or event step. The windows themselves stay until they are unloaded or the back-end is
  // destroyed.
  ended_ = true;
  for (auto& [form, window] : windows_) {
    if (window->modalLoop) window->modalLoop->quit();
  }
  if (mainLoop_) mainLoop_->quit();
}

}  // namespace tavrolin::qtforms
