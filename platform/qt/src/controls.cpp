// What every control widget shares: its making, and the properties every kind
// has (visibility, enabled state, place, tool tip).
#include <QSignalBlocker>

#include "backend.h"

namespace tavrolin::qtforms {

// Makes a control's widget and carries model changes to it. Create must come first, because
// Initialise and Apply work on the widget it stores. Each property then passes through Apply to
// the virtual Changed, where a kind treats its own and hands the shared ones down to the base.
void ControlWidget::Create(QWidget* parent, QObject* filter) {
  widget_ = Make(parent);
  widget_->setObjectName(ToQt(control_.QualifiedName()));
  widget_->setFocusPolicy(forms::Control::TakesFocus(control_.Kind()) ? Qt::StrongFocus
                                                                      : Qt::NoFocus);
  widget_->installEventFilter(filter);
}

void ControlWidget::Initialise() {
  // Visible comes last, so the widget is shown only once its place, texts and colours are set.
  for (const forms::Property property :
       {forms::Property::Geometry, forms::Property::Caption, forms::Property::Text,
        forms::Property::Value, forms::Property::Font, forms::Property::ForeColor,
        forms::Property::ToolTip, forms::Property::Enabled, forms::Property::Visible}) {
    Apply(property);
  }
}

void ControlWidget::Apply(forms::Property property) {
  // The blocker lasts until Apply returns and then restores the widget's earlier signal state.
  const QSignalBlocker blocker(widget_);
  Changed(property);
}

void ControlWidget::Changed(forms::Property property) {
  switch (property) {
    case forms::Property::Visible:
      widget_->setVisible(control_.Visible());
      break;
    case forms::Property::Enabled:
      widget_->setEnabled(control_.Enabled());
      break;
    case forms::Property::Geometry: {
      const forms::Geometry& g = control_.GetGeometry();
      // The position counts from the parent widget, which is the container's widget or the client
      // area.
      widget_->setGeometry(backend_.Pixels(g.left), backend_.Pixels(g.top),
                           backend_.Pixels(g.width), backend_.Pixels(g.height));
      break;
    }
    case forms::Property::ToolTip:
      widget_->setToolTip(ToQt(control_.ToolTipText()));
      break;
    default:
      break;  // the kind's own, or nothing on Qt
  }
}

}  // namespace tavrolin::qtforms
