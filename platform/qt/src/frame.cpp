// Frames: a group box with its caption on the line, or a plain box, or
// nothing to see without a border; they keep their clicks.
#include <QFrame>
#include <QGroupBox>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

class FrameWidget final : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  // A frame is not the window's background.
  bool Event(QEvent& event) override {
    switch (event.type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        return true;
      default:
        return false;
    }
  }

 protected:
  QWidget* Make(QWidget* parent) override {
    const auto& model = static_cast<const forms::Frame&>(control_);
    if (model.Border() && !model.Caption().empty()) {
      return new QGroupBox(ToQt(model.Caption()), parent);
    }
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(model.Border() ? (QFrame::Box | QFrame::Sunken) : QFrame::NoFrame);
    return frame;
  }
};

}  // namespace

std::unique_ptr<ControlWidget> NewFrameWidget(QtBackend& backend, QtBackend::Window& window,
                                              forms::Control& control) {
  return std::make_unique<FrameWidget>(backend, window, control);
}

}  // namespace tavrolin::qtforms
