// A back-end without a screen, for tests. Every call the model makes becomes
// one transcript line; message boxes, dialogs and the program's facts are
// answered from values the test sets, and what was asked is kept whole.
//
// Transcript lines (CR, LF and NUL inside a value are written \r, \n, \0;
// an empty value is written ""):
//   load Form2                        show Form2 modeless / show frmAbout modal
//   unload Form2                      end
//   Form2.Label1.Caption = 検索中...   Form1.Text1(0).Text = a.ini
//   Form1.Text1(0).SelStart = 5       Form1.Option1(0).Value = True
//   Form1.Frame2(1).Visible = False   Form1.Command1.Enabled = False
//   Form1.Enabled = False             Form2.Move 4920 5055
//   Form1.Text2.Move 120 2040 3135 270
//   Form1.Command1.ToolTipText = ...  Form1.Caption = Tavrolin
//   Form1.Focus = Option1(0)          Form1.Focus = (none)
//   Form1.ZOrder                      frmAbout.Picture (one line for a run of draws)
//   events
//   msgbox [Critical OkOnly] Tavrolin: ファイルアクセスエラーです。
//   msgbox [Exclamation OkCancel] Tavrolin: ...\r... -> Cancel
//   open-file [ターゲットファイルの選択] in C:\data -> C:\data\a.ini   (or -> cancel)
//   browse-folder [出力先のフォルダを選択してください] -> D:\out\0\0  (or -> cancel)
//   shell open mailto:support@tavrolin.example
//   click Form2.Command1              (a scheduled click)
//   modal frmAbout left loaded after 3 steps   (nothing more was scheduled)
//   Form1.mnuThorough.Checked = True  setting Options/Thorough = 1
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "forms/backend.h"

namespace tavrolin::headless {

enum class EventsLines { Keep, Drop };

class HeadlessBackend final : public forms::Backend {
 public:
  // The nominal screen.
  static constexpr int kScreenWidthPixels = forms::NominalScreen::kWidthPixels;
  static constexpr int kScreenHeightPixels = forms::NominalScreen::kHeightPixels;
  static constexpr int kTwipsPerPixel = forms::NominalScreen::kTwipsPerPixel;
  // Borders of 3 pixels and a caption of 20: the same for every form.
  static constexpr forms::FrameSize kNonClientSize{90, 390};

  HeadlessBackend() = default;

  // ---- Transcript.
  const std::vector<std::string>& Lines() const { return lines_; }
  std::string Transcript() const;  // every line followed by "\n"
  void ClearTranscript() { lines_.clear(); }
  // A line of the test's own (a handler that ran), in its place among the rest.
  void Note(std::string line) { Record(std::move(line)); }
  // Drop leaves the "events" lines out; the steps are still counted.
  void SetEventsLines(EventsLines mode) { eventsLines_ = mode; }

  // ---- Message boxes. Only a box with a choice (OK and Cancel) takes the
  // next queued answer; without one it is answered Ok.
  void QueueMsgBoxAnswer(forms::MsgBoxResult answer) { msgBoxAnswers_.push_back(answer); }
  const std::vector<forms::MessageBoxRequest>& MessageBoxes() const { return messageBoxes_; }

  // ---- Answers to the program's questions about its world.
  void SetPrevInstance(bool running) { prevInstance_ = running; }
  void SetCommandLine(std::string text) { commandLine_ = std::move(text); }
  void SetAppPath(std::string path) { appPath_ = std::move(path); }
  void SetCurrentDirectory(std::string path) { currentDirectory_ = std::move(path); }
  void SetUserFolders(std::string music, std::string home) {
    musicFolder_ = std::move(music);
    homeFolder_ = std::move(home);
  }
  // Each dialog takes the next queued answer; none queued means cancelled.
  void QueueOpenFileAnswer(std::optional<std::string> path) {
    openFileAnswers_.push_back(std::move(path));
  }
  void QueueBrowseFolderAnswer(std::optional<std::string> path) {
    browseAnswers_.push_back(std::move(path));
  }
  const std::vector<forms::OpenFileRecord>& OpenFileRequests() const { return openFileRequests_; }
  const std::vector<forms::BrowseFolderRecord>& BrowseFolderRequests() const {
    return browseRequests_;
  }
  const std::vector<forms::ShellExecuteRequest>& ShellRequests() const { return shellRequests_; }
  // What ShellExecute answers from now on: above 32, the shell took the
  // request (the start); 32 or below, nothing could open it.
  void SetShellExecuteResult(int result) { shellResult_ = result; }
  // The settings kept between runs, as a previous run left them.
  void SetSetting(const std::string& section, const std::string& key, std::string value) {
    settings_[{section, key}] = std::move(value);
  }

  // ---- The user, scripted.
  // DoEvents calls so far, RunModal's and Run's steps among them.
  int EventsSteps() const { return eventsSteps_; }
  // Runs the action inside the step-th DoEvents call (counting from 1).
  void AtEventsStep(int step, std::function<void()> action);
  // Clicks a control ("Command1", "Text1(1)") of the loaded form of that name.
  void ClickAtEventsStep(int step, std::string formName, std::string controlName);
  // Actions that a modal loop or Run performs, one per step, in order.
  void Script(std::function<void()> action) { script_.push_back(std::move(action)); }
  // A loop with nothing left to do returns at once; this bounds the rest.
  void SetLoopStepCap(int cap) { loopStepCap_ = cap; }

  forms::Form* LoadedForm(const std::string& name) const;

  // ---- forms::Backend
  void FormLoaded(forms::Form& form) override;
  void FormShown(forms::Form& form, forms::ShowMode mode) override;
  void FormUnloaded(forms::Form& form) override;
  void Changed(forms::Form& form, forms::Control* control, forms::Property property) override;
  void MenuChanged(forms::Form& form, forms::Menu& menu) override;
  void DoEvents() override;
  void RunModal(forms::Form& form) override;
  void Run() override;
  void End() override;
  forms::MsgBoxResult MessageBox(const forms::MessageBoxRequest& request) override;
  forms::FrameSize NonClientSize(const forms::Form& form) const override;
  forms::Twips ScreenWidth() const override { return kScreenWidthPixels * kTwipsPerPixel; }
  forms::Twips ScreenHeight() const override { return kScreenHeightPixels * kTwipsPerPixel; }
  int TwipsPerPixelX() const override { return kTwipsPerPixel; }
  int TwipsPerPixelY() const override { return kTwipsPerPixel; }
  bool PrevInstance() const override { return prevInstance_; }
  std::string CommandLine() const override { return commandLine_; }
  std::string AppPath() const override { return appPath_; }
  std::string CurrentDirectory() const override { return currentDirectory_; }
  std::string UserFolder(forms::UserFolderKind kind) const override {
    return kind == forms::UserFolderKind::Music ? musicFolder_ : homeFolder_;
  }
  std::optional<std::string> GetOpenFileName(const forms::OpenFileRecord& record) override;
  std::optional<std::string> BrowseForFolder(const forms::BrowseFolderRecord& record) override;
  int ShellExecute(const forms::ShellExecuteRequest& request) override;
  std::optional<std::string> GetSetting(const std::string& section,
                                        const std::string& key) const override;
  void SaveSetting(const std::string& section, const std::string& key,
                   const std::string& value) override;

 private:
  void Record(std::string line);
  void RunLoop(forms::Form* modal);
  bool Scheduled() const;

  std::vector<std::string> lines_;
  EventsLines eventsLines_ = EventsLines::Keep;
  std::deque<forms::MsgBoxResult> msgBoxAnswers_;
  std::vector<forms::MessageBoxRequest> messageBoxes_;
  bool prevInstance_ = false;
  std::string commandLine_;
  std::string appPath_ = "C:\\Tavrolin";
  std::string currentDirectory_ = "C:\\Tavrolin";
  std::string musicFolder_;
  std::string homeFolder_;
  std::deque<std::optional<std::string>> openFileAnswers_;
  std::deque<std::optional<std::string>> browseAnswers_;
  std::vector<forms::OpenFileRecord> openFileRequests_;
  std::vector<forms::BrowseFolderRecord> browseRequests_;
  std::vector<forms::ShellExecuteRequest> shellRequests_;
  int shellResult_ = 42;
  std::map<std::pair<std::string, std::string>, std::string> settings_;
  int eventsSteps_ = 0;
  std::multimap<int, std::function<void()>> atStep_;
  std::deque<std::function<void()>> script_;
  int loopStepCap_ = 10000;
  std::vector<forms::Form*> loaded_;
  bool endCalled_ = false;
};

}  // namespace tavrolin::headless
