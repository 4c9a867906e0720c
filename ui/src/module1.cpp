/*
 * Creates and shows the main window unless another instance is running, and wraps the open-file
 * dialog as a call that returns a plain path.
 */
#include "ui/module1.h"

#include "language/language.h"

namespace tavrolin::ui::Module1 {

std::unique_ptr<Form1> StartUp(forms::Application& app, files::FileSystem& fs,
                               const runs::Drives& drives) {
  // Callers must expect null here; otherwise they own the returned form.
  if (app.PrevInstance()) return nullptr;
  auto form1 = std::make_unique<Form1>(app, fs, drives);
  form1->Show(forms::ShowMode::Modeless);
  return form1;
}

std::string ShowOpenFileDialog(const forms::Form& owner, const std::string& filter,
                               const std::string& initDir) {
  // The record's size, filter index and buffer sizes are its defaults.
  forms::OpenFileRecord record;
  record.owner = &owner;
  record.filter = filter;
  record.initialDir = initDir;
  record.title = language::Translate(kOpenFileTitle);
  record.flags = kOfnExplorer | kOfnFileMustExist | kOfnPathMustExist | kOfnHideReadOnly;
  const std::optional<std::string> buffer = owner.App().GetOpenFileName(record);
  if (!buffer) return "";
  // The path ends at the first NUL: "a.ini" followed by NULs gives "a.ini". Without a NUL, find
  // returns npos and the whole buffer is kept.
  return buffer->substr(0, buffer->find('\0'));
}

}  // namespace tavrolin::ui::Module1
