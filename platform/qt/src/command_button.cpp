// Command buttons: a push button, or a tool button with its picture above the
// caption for a graphical one.
#include <QIcon>
#include <QPushButton>
#include <QToolButton>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

// Shows a command button as one of two Qt button classes, picked once in Make and never swapped
// later. Both share QAbstractButton, so caption and click need no distinction between them. A
// click travels from Qt's signal through the back-end's lookup to Clicked and on to the owning
// form, which may unload itself there and destroy this object.
class CommandButtonWidget final : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  void Clicked() override { control_.Owner().UserClick(control_); }

 protected:
  QWidget* Make(QWidget* parent) override {
    const auto& model = static_cast<const forms::CommandButton&>(control_);
    const std::string picture = backend_.ResourceFile(model.Picture(), ".png");
    QAbstractButton* button = nullptr;
    // A graphical button whose picture file is not found becomes a plain push button with its
    // caption.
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
    QtBackend& backend = backend_;
    // The lambda captures the back-end and the button, not this object, so a late click ends in a
    // lookup instead of a dead pointer.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&backend, button] { backend.Clicked(button); });
    return button;
  }

  void Changed(forms::Property property) override {
    if (property == forms::Property::Caption) {
      static_cast<QAbstractButton*>(widget_)->setText(ToQt(forms::CaptionOf(control_)));
      return;
    }
    ControlWidget::Changed(property);
  }
};

}  // namespace

std::unique_ptr<ControlWidget> NewCommandButtonWidget(QtBackend& backend, QtBackend::Window& window,
                                                      forms::Control& control) {
  return std::make_unique<CommandButtonWidget>(backend, window, control);
}

}  // namespace tavrolin::qtforms
