// A form's top-level window built from its design: flags, client area, icon,
// menus, the control widgets and the tab chain; and the form's own properties
// shown on it.
#include <QAction>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

// A menu's separator lines as plain as a Windows menu's: the style's own is
// nearly the colour of the menu and vanishes on many screens.
constexpr const char* kMenuSeparatorStyle =
    "QMenu::separator { height: 1px; background: palette(dark); margin: 4px 2px; }";

}  // namespace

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
    if (ControlWidget* widget = window.WidgetFor(**control)) widget->Widget()->raise();
  }

  // The tab chain in the model's order; labels and frames never take the focus.
  QWidget* previous = nullptr;
  for (forms::Control* control : form.TabOrder()) {
    const ControlWidget* made = window.WidgetFor(*control);
    if (!made) continue;
    QWidget* widget = made->Widget();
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
    if (ControlWidget* found = window.WidgetFor(*container)) parent = found->Widget();
  }
  std::unique_ptr<ControlWidget> made;
  switch (control.Kind()) {
    case forms::ControlKind::Label:
      made = NewLabelWidget(*this, window, control);
      break;
    case forms::ControlKind::CommandButton:
      made = NewCommandButtonWidget(*this, window, control);
      break;
    case forms::ControlKind::OptionButton:
      made = NewOptionButtonWidget(*this, window, control);
      break;
    case forms::ControlKind::TextBox:
      made = NewTextBoxWidget(*this, window, control);
      break;
    case forms::ControlKind::Frame:
      made = NewFrameWidget(*this, window, control);
      break;
  }
  ControlWidget& widget = *made;
  widget.Create(parent, filter_.get());
  window.byWidget[widget.Widget()] = &widget;
  window.controls[&control] = std::move(made);
  widget.Initialise();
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

}  // namespace tavrolin::qtforms
