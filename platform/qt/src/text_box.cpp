// Text boxes: a line edit whose text, caret, typed keys and drops all go
// through the model, which may change or refuse them.
#include <QDir>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalBlocker>
#include <QUrl>

#include "backend.h"

namespace tavrolin::qtforms {
namespace {

// Ties a QLineEdit to a forms::TextBox so that the two hold the same text and caret. Typed keys
// and input method commits are offered to RaiseKeyPress first, and what it returns goes into the
// edit; Edited then reports the whole text and caret to the model. Changes made by the model come
// back through Changed. The caret is converted by CodePointsBefore on the way in and by
// UnitsBefore on the way out. An event answered with true does not reach the edit.
class TextBoxWidget final : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  bool Event(QEvent& event) override {
    switch (event.type()) {
      case QEvent::KeyPress:
        return KeyPressed(static_cast<QKeyEvent&>(event));
      case QEvent::InputMethod:
        return InputMethod(static_cast<QInputMethodEvent&>(event));
      case QEvent::DragEnter:
      case QEvent::DragMove:
        if (!Box().AcceptsDrops()) return false;
        static_cast<QDropEvent&>(event).acceptProposedAction();
        return true;
      case QEvent::Drop:
        if (!Box().AcceptsDrops()) return false;
        return Dropped(static_cast<QDropEvent&>(event));
      default:
        return false;
    }
  }

  void Edited() override {
    Box().SetTextFromUser(FromQt(Edit().text()),
                          CodePointsBefore(Edit().text(), Edit().cursorPosition()));
  }

 protected:
  QWidget* Make(QWidget* parent) override {
    auto* edit = new QLineEdit(parent);
    // A MaxLength of 0 or less means no limit of the box's own.
    edit->setMaxLength(Box().MaxLength() > 0 ? Box().MaxLength() : 32767);
    // Drops are the program's to handle, never inserted by the edit itself.
    edit->setAcceptDrops(Box().AcceptsDrops());
    QtBackend& backend = backend_;
    // textEdited stays silent when Changed calls setText, so the model's own changes are not
    // reported back to it.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [&backend, edit] { backend.Edited(edit); });
    return edit;
  }

  void Changed(forms::Property property) override {
    switch (property) {
      case forms::Property::Text:
      case forms::Property::SelStart: {
        const QString text = ToQt(Box().Text());
        // Setting the same text again would throw away the edit's undo history. When it is set,
        // the caret jumps to the end, so the position has to follow.
        if (Edit().text() != text) Edit().setText(text);
        Edit().setCursorPosition(UnitsBefore(text, Box().SelStart()));
        break;
      }
      default:
        ControlWidget::Changed(property);
        break;
    }
  }

 private:
  forms::TextBox& Box() const { return static_cast<forms::TextBox&>(control_); }
  QLineEdit& Edit() const { return *static_cast<QLineEdit*>(widget_); }

  bool KeyPressed(const QKeyEvent& event) {
    std::int16_t code = 0;
    if (event.key() == Qt::Key_Backspace) {
      code = 8;
    } else if (event.text().size() == 1 && !(event.modifiers() & Qt::ControlModifier)) {
      code = static_cast<std::int16_t>(event.text()[0].unicode());
    } else {
      return false;  // keys without a character (arrows, Delete, shortcuts) are the edit's
    }
    // Taken as locals because the key handler may unload the form and this object with it; after
    // the call no member is touched.
    QtBackend& backend = backend_;
    forms::TextBox& box = Box();
    QLineEdit& edit = Edit();
    // The handler may swap the character: for a typed a, 97 back leaves it to the edit, 65 inserts
    // A, 0 drops it and 8 deletes backwards.
    const std::int16_t result = box.RaiseKeyPress(code);
    if (result == code) return false;  // the edit takes it as typed
    if (result == 0) return true;      // discarded
    // The key handler may have unloaded the form.
    if (!backend.ControlFor(box)) return true;
    {
      // The edit's own signals are held back so that the change is reported once, by the Edited
      // call below.
      const QSignalBlocker blocker(&edit);
      if (result == 8) {
        edit.backspace();
      } else {
        edit.insert(QString(QChar(static_cast<char16_t>(result))));
      }
    }
    backend.Edited(&edit);
    return true;
  }

  // Every committed character goes through the key filter like a typed one.
  bool InputMethod(const QInputMethodEvent& input) {
    forms::TextBox& box = Box();
    // Text still being composed, and boxes without a key handler, are left to the edit.
    if (input.commitString().isEmpty() || !box.OnKeyPress) return false;
    QtBackend& backend = backend_;
    QLineEdit& edit = Edit();
    QString accepted;
    // The accepted characters are gathered and inserted together: if the handler refuses letters,
    // a commit of a1b inserts 1 and is reported once.
    for (const QChar character : input.commitString()) {
      const std::int16_t code = box.RaiseKeyPress(static_cast<std::int16_t>(character.unicode()));
      if (code != 0) accepted += QChar(static_cast<char16_t>(code));
    }
    {
      const QSignalBlocker blocker(&edit);
      edit.insert(accepted);
    }
    backend.Edited(&edit);
    return true;
  }

  bool Dropped(QDropEvent& event) {
    const QMimeData* mime = event.mimeData();
    forms::DataObject data;
    if (mime->hasUrls()) {
      for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
          data.files.push_back(FromQt(QDir::toNativeSeparators(url.toLocalFile())));
      }
      // The file list format is announced only when at least one URL named a local file.
      if (!data.files.empty()) data.formats.push_back(forms::DataObject::kFileListFormat);
    }
    if (mime->hasText()) data.formats.push_back(1);  // plain text, which no handler takes
    event.acceptProposedAction();
    control_.Owner().UserDrop(Box(), data);
    return true;
  }
};

}  // namespace

std::unique_ptr<ControlWidget> NewTextBoxWidget(QtBackend& backend, QtBackend::Window& window,
                                                forms::Control& control) {
  return std::make_unique<TextBoxWidget>(backend, window, control);
}

}  // namespace tavrolin::qtforms
