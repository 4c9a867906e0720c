// Option buttons: the model keeps one of a container selected, not Qt; the
// arrows move through the group as on Windows. A graphical one is a push
// button that stays pressed while selected.
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QRadioButton>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

// A pushed-in, highlighted face for the selected one of a pair of option
// buttons drawn as push buttons, as the Windows program shows it; the style's
// own checked face is barely darker than the raised one.
constexpr const char* kPressedOptionStyle =
    "QPushButton:checked { background-color: palette(highlight); color: palette(highlighted-text);"
    " border: 2px inset palette(dark); }";

// The style's own focus mark does not show on the pressed face, so the push
// button draws one of its own: a dotted frame inside the edge, as the Windows
// program's buttons have.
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

// Right and Down step forward through the group, Left and Up back; 0 for other keys.
int ArrowStep(const QKeyEvent& key) {
  if (key.modifiers() & ~Qt::KeypadModifier) return 0;
  switch (key.key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
      return 1;
    case Qt::Key_Left:
    case Qt::Key_Up:
      return -1;
    default:
      return 0;
  }
}

class OptionButtonWidget final : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  // Qt would move the focus to the next widget; the arrows select within the
  // group instead, as option buttons do.
  bool Event(QEvent& event) override {
    if (event.type() != QEvent::KeyPress) return false;
    const int step = ArrowStep(static_cast<const QKeyEvent&>(event));
    if (step == 0) return false;
    if (forms::Control* next = forms::OptionAfterArrow(control_, step)) {
      control_.Owner().UserFocus(*next);
    }
    return true;
  }

  void Clicked() override {
    QtBackend& backend = backend_;
    forms::Control& control = control_;
    control.Owner().UserClick(control);
    // Qt toggled the button by itself; the model's value is the one that holds.
    if (ControlWidget* still = backend.ControlFor(control)) still->Apply(forms::Property::Value);
  }

 protected:
  QWidget* Make(QWidget* parent) override {
    QAbstractButton* button = nullptr;
    if (OptionModel().Graphical()) {
      auto* push = new PushOptionButton(parent);
      push->setAutoDefault(false);
      push->setStyleSheet(QString::fromLatin1(kPressedOptionStyle));
      button = push;
    } else {
      button = new QRadioButton(parent);
    }
    button->setCheckable(true);
    button->setAutoExclusive(false);
    QtBackend& backend = backend_;
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&backend, button] { backend.Clicked(button); });
    return button;
  }

  void Changed(forms::Property property) override {
    switch (property) {
      case forms::Property::Caption:
        static_cast<QAbstractButton*>(widget_)->setText(ToQt(OptionModel().Caption()));
        break;
      case forms::Property::Value:
        static_cast<QAbstractButton*>(widget_)->setChecked(OptionModel().Value());
        // Tab stops at the selected option button only, as on Windows: landing
        // on another would select it and switch the panel under the user.
        widget_->setFocusPolicy(OptionModel().Value() ? Qt::StrongFocus : Qt::ClickFocus);
        break;
      default:
        ControlWidget::Changed(property);
        break;
    }
  }

 private:
  const forms::OptionButton& OptionModel() const {
    return static_cast<const forms::OptionButton&>(control_);
  }
};

}  // namespace

std::unique_ptr<ControlWidget> NewOptionButtonWidget(QtBackend& backend, QtBackend::Window& window,
                                                     forms::Control& control) {
  return std::make_unique<OptionButtonWidget>(backend, window, control);
}

}  // namespace tavrolin::qtforms
