// Inside the Qt back-end: a form's top-level window and the control widgets,
// each control kind in a file of its own (label.cpp, command_button.cpp,
// option_button.cpp, text_box.cpp, frame.cpp), as the Win32 back-end has
// them. A widget's signals and events reach its ControlWidget through the
// back-end's lookup, so nothing arrives for a form that is gone.
#pragma once

#include <QCloseEvent>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "forms/forms.h"
#include "qtforms/qt_backend.h"

class QAction;
class QEvent;
class QEventLoop;

namespace tavrolin::qtforms {

// ---- Text and fonts between the model and Qt (conversions.cpp).

QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
// The model counts characters in code points, Qt in UTF-16 units.
int CodePointsBefore(const QString& text, int units);
int UnitsBefore(const QString& text, int codePoints);
QFont ToQtFont(const forms::Font& font, const QFont& base);
Qt::Alignment ToQtAlignment(forms::Alignment alignment);

// The face of the Japanese desktop the windows were laid out on.
inline constexpr const char* kDefaultFace = "ＭＳ Ｐゴシック";
// The font of the windows without one of their own, for every window we make.
QFont UiFont();

// ---- A form's window.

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
  // The widgets belong to top; their ControlWidgets to the window, by model control.
  std::map<const forms::Control*, std::unique_ptr<ControlWidget>> controls;
  std::map<const QObject*, ControlWidget*> byWidget;
  std::map<const forms::Menu*, QAction*> actions;
  QEventLoop* modalLoop = nullptr;

  ControlWidget* WidgetFor(const forms::Control& control) const {
    const auto found = controls.find(&control);
    return found == controls.end() ? nullptr : found->second.get();
  }
};

// ---- The widget of one control, and what its kind makes of it.

class ControlWidget {
 public:
  ControlWidget(QtBackend& backend, QtBackend::Window& window, forms::Control& control)
      : backend_(backend), window_(window), control_(control) {}
  virtual ~ControlWidget() = default;  // the widget itself belongs to its window
  ControlWidget(const ControlWidget&) = delete;
  ControlWidget& operator=(const ControlWidget&) = delete;

  forms::Control& Model() const { return control_; }
  QWidget* Widget() const { return widget_; }

  // Makes the widget inside parent, named after the control and watched by
  // filter; Initialise then brings it to the model's state.
  void Create(QWidget* parent, QObject* filter);
  void Initialise();
  // The model's control changed; the widget's signals are held back meanwhile,
  // so that what the program sets is not taken for the user's doing.
  void Apply(forms::Property property);

  // An event for the widget, before the widget sees it (the focus is the
  // back-end's); true when it is used up here. It may unload the form, and
  // this object with it: nothing of this may be touched after the model was told.
  virtual bool Event(QEvent& event) {
    (void)event;
    return false;
  }
  // The widget's clicked and textEdited signals. The same care as Event.
  virtual void Clicked() {}
  virtual void Edited() {}

 protected:
  virtual QWidget* Make(QWidget* parent) = 0;
  // What a property means for this kind; the base does what every kind shares
  // (visibility, enabled state, place, tool tip).
  virtual void Changed(forms::Property property);

  QtBackend& backend_;
  QtBackend::Window& window_;
  forms::Control& control_;
  QWidget* widget_ = nullptr;
};

std::unique_ptr<ControlWidget> NewLabelWidget(QtBackend& backend, QtBackend::Window& window,
                                              forms::Control& control);
std::unique_ptr<ControlWidget> NewCommandButtonWidget(QtBackend& backend, QtBackend::Window& window,
                                                      forms::Control& control);
std::unique_ptr<ControlWidget> NewOptionButtonWidget(QtBackend& backend, QtBackend::Window& window,
                                                     forms::Control& control);
std::unique_ptr<ControlWidget> NewTextBoxWidget(QtBackend& backend, QtBackend::Window& window,
                                                forms::Control& control);
std::unique_ptr<ControlWidget> NewFrameWidget(QtBackend& backend, QtBackend::Window& window,
                                              forms::Control& control);

}  // namespace tavrolin::qtforms
