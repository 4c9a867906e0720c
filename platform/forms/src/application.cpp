/*
 * Carries the program's requests to the Backend that was passed to the constructor. Most calls are
 * forwarded unchanged and their answers returned as they come, so dialogs, screen figures, paths
 * and settings depend entirely on that back-end. The state held here is the list of loaded forms
 * and the ended flag, which End() brings to a close in a fixed order. MessageLines stands apart as
 * a plain text conversion.
 */
#include "forms/backend.h"
#include "forms/forms.h"

namespace tavrolin::forms {

Application::Application(Backend& backend) : backend_(backend) {}

void Application::DoEvents() { backend_.DoEvents(); }

std::string MessageLines(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // Skips the LF of a CR LF pair, so "A\r\n\r\nB" becomes "A\n\nB". The bounds test comes
      // first because a CR may be the last character.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

MsgBoxResult Application::MsgBox(const std::string& text, MsgBoxIcon icon, MsgBoxButtons buttons,
                                 const std::string& title) {
  return backend_.MessageBox(MessageBoxRequest{text, icon, buttons, title});
}

Twips Application::ScreenWidth() const { return backend_.ScreenWidth(); }
Twips Application::ScreenHeight() const { return backend_.ScreenHeight(); }
int Application::TwipsPerPixelX() const { return backend_.TwipsPerPixelX(); }
int Application::TwipsPerPixelY() const { return backend_.TwipsPerPixelY(); }
bool Application::PrevInstance() const { return backend_.PrevInstance(); }
std::string Application::Command() const { return backend_.CommandLine(); }
std::string Application::Path() const { return backend_.AppPath(); }
std::string Application::CurDir() const { return backend_.CurrentDirectory(); }
std::string Application::UserFolder(UserFolderKind kind) const { return backend_.UserFolder(kind); }

std::optional<std::string> Application::GetOpenFileName(const OpenFileRecord& record) {
  return backend_.GetOpenFileName(record);
}

std::optional<std::string> Application::BrowseForFolder(const BrowseFolderRecord& record) {
  return backend_.BrowseForFolder(record);
}

int Application::ShellExecute(const ShellExecuteRequest& request) {
  return backend_.ShellExecute(request);
}

std::string Application::GetSetting(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
  // The fallback replaces only a missing value; a setting saved as an empty string comes back
  // empty.
  return backend_.GetSetting(section, key).value_or(fallback);
}

void Application::SaveSetting(const std::string& section, const std::string& key,
                              const std::string& value) {
  backend_.SaveSetting(section, key, value);
}

// Latest first, so that a form loaded by another goes before it.
void Application::End() {
  // Set before the unloading, so code that asks Ended() meanwhile already gets true. The loop
  // stops only when loaded_ is empty, so it relies on Unload taking the form out of that list.
  ended_ = true;
  while (!loaded_.empty()) loaded_.back()->Unload();
  backend_.End();
}

}  // namespace tavrolin::forms
