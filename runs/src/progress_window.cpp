#include "runs/progress_window.h"

namespace tavrolin::runs {

void ShowFailure(forms::Application& app, const std::string& text) {
  app.MsgBox(text, forms::MsgBoxIcon::Critical, forms::MsgBoxButtons::OkOnly, kMessageTitle);
}

void CentreOnScreen(forms::Form& form) {
  const forms::Application& app = form.App();
  form.Move((app.ScreenWidth() - form.Width()) / 2, (app.ScreenHeight() - form.Height()) / 2);
}

}  // namespace tavrolin::runs
