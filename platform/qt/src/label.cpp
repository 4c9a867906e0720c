// Labels: plain text that wraps, in the design's font and colour, and clicks
// of their own (the about box's links).
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <fstream>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

// A cursor file's hot spot: the first image's entry of its directory.
QPoint CursorHotSpot(const std::string& curFile) {
  std::ifstream in(curFile, std::ios::binary);
  // Six bytes of file header and the first eight of the first entry, just enough to reach the hot
  // spot in bytes 10 to 13. The numbers are little-endian: bytes 5 and 1 make 5 + 256 = 261.
  unsigned char header[14] = {};
  if (curFile.empty() || !in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  const int type = header[2] | header[3] << 8;
  // Type 2 is a cursor. An icon file has the same layout but keeps other values in these fields.
  if (type != 2) return {0, 0};
  return {header[10] | header[11] << 8, header[12] | header[13] << 8};
}

class LabelWidget final : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  // Labels keep their clicks: they are not the window's background.
  bool Event(QEvent& event) override {
    switch (event.type()) {
      // The second press of a double click arrives as its own event type; it must be used up too,
      // or it could go on to the client area.
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return true;
      case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        // Letting go outside the label uses up the event without a click, so the user can still
        // back out by dragging away.
        if (mouse.button() == Qt::LeftButton &&
            widget_->rect().contains(mouse.position().toPoint())) {
          // This call may unload the form and destroy this object, so only a constant is returned
          // after it.
          control_.Owner().UserClick(control_);
        }
        return true;
      }
      default:
        return false;
    }
  }

 protected:
  QWidget* Make(QWidget* parent) override {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(ToQtAlignment(LabelModel().GetAlignment()));
    label->setAutoFillBackground(!LabelModel().Transparent());
    const std::string pointer = backend_.ResourceFile(LabelModel().MousePointer(), ".png");
    // With a picture the cursor is built from it, its hot spot at the top left corner when no
    // usable .cur exists. A pointer name without a picture gives the hand, and no name leaves the
    // cursor alone.
    if (!pointer.empty()) {
      const QPoint hotSpot =
          CursorHotSpot(backend_.ResourceFile(LabelModel().MousePointer(), ".cur"));
      label->setCursor(QCursor(QPixmap(ToQt(pointer)), hotSpot.x(), hotSpot.y()));
    } else if (!LabelModel().MousePointer().empty()) {
      label->setCursor(Qt::PointingHandCursor);
    }
    return label;
  }

  void Changed(forms::Property property) override {
    switch (property) {
      case forms::Property::Caption:
        static_cast<QLabel*>(widget_)->setText(ToQt(LabelModel().Caption()));
        break;
      case forms::Property::Font: {
        const forms::Font& font = LabelModel().GetFont();
        // Otherwise the label inherits the client area's font. That font is also the base here, so
        // a font without a face name keeps the window's face.
        if (!font.name.empty() || LabelModel().Design().font) {
          widget_->setFont(ToQtFont(font, window_.client->font()));
        }
        break;
      }
      case forms::Property::ForeColor:
        if (const auto colour = LabelModel().ForeColor()) {
          // Changing a copy of the current palette keeps its other colours.
          QPalette palette = widget_->palette();
          palette.setColor(QPalette::WindowText, QColor(colour->r, colour->g, colour->b));
          widget_->setPalette(palette);
        }
        break;
      default:
        ControlWidget::Changed(property);
        break;
    }
  }

 private:
  // The cast holds because BuildControl makes this widget only for controls of kind Label.
  const forms::Label& LabelModel() const { return static_cast<const forms::Label&>(control_); }
};

}  // namespace

std::unique_ptr<ControlWidget> NewLabelWidget(QtBackend& backend, QtBackend::Window& window,
                                              forms::Control& control) {
  return std::make_unique<LabelWidget>(backend, window, control);
}

}  // namespace tavrolin::qtforms
