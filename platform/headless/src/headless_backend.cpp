/*
 * Turns a program's calls into transcript lines and answers its questions from values queued
 * beforehand, so a whole session runs without a window. DoEvents is the only clock: it counts
 * steps and runs the actions scheduled for the step just reached. Modal loops and the main loop
 * share RunLoop, which calls DoEvents and then performs one scripted action per turn. The list of
 * loaded forms holds borrowed pointers, entered at FormLoaded and dropped at FormUnloaded; clicks
 * find their form through it, and the main loop ends when it is empty.
 */
#include "headless/headless_backend.h"

#include <stdexcept>
#include <utility>

namespace tavrolin::headless {

using forms::Control;
using forms::ControlKind;
using forms::Form;
using forms::Property;

namespace {

// Keeps a value on one transcript line. Only three ASCII bytes are rewritten, so the bytes of
// multi-byte UTF-8 characters pass through untouched.
std::string Visible(const std::string& value) {
  if (value.empty()) return "\"\"";
  std::string out;
  for (char c : value) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

std::string TrueFalse(bool value) { return value ? "True" : "False"; }

std::string IconName(forms::MsgBoxIcon icon) {
  switch (icon) {
    case forms::MsgBoxIcon::None:
      return "None";
    case forms::MsgBoxIcon::Critical:
      return "Critical";
    case forms::MsgBoxIcon::Question:
      return "Question";
    case forms::MsgBoxIcon::Exclamation:
      return "Exclamation";
    case forms::MsgBoxIcon::Information:
      return "Information";
  }
  return "?";
}

std::string ButtonsName(forms::MsgBoxButtons buttons) {
  return buttons == forms::MsgBoxButtons::OkCancel ? "OkCancel" : "OkOnly";
}

// An empty path that was chosen prints as "" and so stays distinct from a cancelled dialog.
std::string Answer(const std::optional<std::string>& path) {
  return path ? Visible(*path) : "cancel";
}

// A text box's text stands where other controls show their caption.
const std::string& ControlCaption(const Control& control) {
  // The kind is tested before the cast, because static_cast checks nothing at run time.
  if (control.Kind() == ControlKind::TextBox)
    return static_cast<const forms::TextBox&>(control).Text();
  return forms::CaptionOf(control);
}

// The scripted answer next in line, or fallback when the script has run out.
template <typename T>
T TakeFront(std::deque<T>& answers, T fallback) {
  // The queue is left alone when it is empty. For paths T is itself an optional, so a queued
  // nullopt is a scripted cancel and uses up its place like any other answer.
  if (answers.empty()) return fallback;
  T answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

// The property must suit the control: SelStart is cast to a text box and Value to an option button
// without a check of Kind().
std::string ControlLine(const Control& control, Property property) {
  const std::string name = control.Owner().Name() + "." + control.QualifiedName();
  switch (property) {
    case Property::Caption:
      return name + ".Caption = " + Visible(ControlCaption(control));
    case Property::Text:
      return name + ".Text = " + Visible(ControlCaption(control));
    case Property::SelStart:
      return name + ".SelStart = " +
             std::to_string(static_cast<const forms::TextBox&>(control).SelStart());
    case Property::Value:
      return name +
             ".Value = " + TrueFalse(static_cast<const forms::OptionButton&>(control).Value());
    case Property::Visible:
      return name + ".Visible = " + TrueFalse(control.Visible());
    case Property::Enabled:
      return name + ".Enabled = " + TrueFalse(control.Enabled());
    case Property::Geometry: {
      const forms::Geometry& g = control.GetGeometry();
      return name + ".Move " + std::to_string(g.left) + " " + std::to_string(g.top) + " " +
             std::to_string(g.width) + " " + std::to_string(g.height);
    }
    case Property::Font:
      return name + ".Font";
    case Property::ForeColor:
      return name + ".ForeColor";
    case Property::ToolTip:
      return name + ".ToolTipText = " + Visible(control.ToolTipText());
    // These have no line of their own for a control and fall through to the ".?" line. With every
    // case named and no default, a compiler can warn when a property is added.
    case Property::Picture:
    case Property::ZOrder:
    case Property::Focus:
      break;
  }
  return name + ".?";
}

std::string FormLine(const Form& form, Property property) {
  const std::string& name = form.Name();
  switch (property) {
    case Property::Caption:
      return name + ".Caption = " + Visible(form.Caption());
    case Property::Enabled:
      return name + ".Enabled = " + TrueFalse(form.Enabled());
    case Property::Geometry:
      // Only the position is written for a form, whereas a control's Move line also has width and
      // height.
      return name + ".Move " + std::to_string(form.Left()) + " " + std::to_string(form.Top());
    case Property::Picture:
      return name + ".Picture";
    case Property::ZOrder:
      return name + ".ZOrder";
    case Property::Focus: {
      const Control* focused = form.ActiveControl();
      return name + ".Focus = " + (focused ? focused->QualifiedName() : std::string("(none)"));
    }
    default:
      break;
  }
  return name + ".?";
}

// "Text1(1)" -> ("Text1", 1); "Command1" -> ("Command1", -1)
std::pair<std::string, int> SplitQualified(const std::string& qualified) {
  const auto open = qualified.find('(');
  // An empty name has no bracket, so the first test returns before back() is called on it. For
  // "Text1(1)" open is 5 and the size 8, so the index is the 8 - 5 - 2 = 1 character from position
  // 6. Text between the brackets must start with a number, or std::stoi throws.
  if (open == std::string::npos || qualified.back() != ')') return {qualified, -1};
  return {qualified.substr(0, open),
          std::stoi(qualified.substr(open + 1, qualified.size() - open - 2))};
}

}  // namespace

std::string HeadlessBackend::Transcript() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

void HeadlessBackend::Record(std::string line) { lines_.push_back(std::move(line)); }

void HeadlessBackend::AtEventsStep(int step, std::function<void()> action) {
  // A multimap keeps equal keys in order of insertion, so actions for the same step run in the
  // order they were scheduled. A step already reached is never looked up again, so its action
  // would not run.
  atStep_.emplace(step, std::move(action));
}

void HeadlessBackend::ClickAtEventsStep(int step, std::string formName, std::string controlName) {
  // The names are kept and looked up only when the step comes, so the form may be loaded after the
  // click was scheduled. A missing form or control becomes a transcript line and does not stop the
  // run.
  AtEventsStep(step, [this, formName = std::move(formName), controlName = std::move(controlName)] {
    const std::string what = "click " + formName + "." + controlName;
    Form* form = LoadedForm(formName);
    if (form == nullptr) {
      Record(what + ": no such form loaded");
      return;
    }
    const auto [name, index] = SplitQualified(controlName);
    Control* control = nullptr;
    try {
      control = &form->ControlNamed(name, index);
    } catch (const std::out_of_range&) {
      Record(what + ": no such control");
      return;
    }
    // Recorded before the click, so that whatever the handler does comes after it in the
    // transcript.
    Record(what);
    form->UserClick(*control);
  });
}

Form* HeadlessBackend::LoadedForm(const std::string& name) const {
  // When several loaded forms share a name, the one loaded first is found.
  for (Form* form : loaded_) {
    if (form->Name() == name) return form;
  }
  return nullptr;
}

void HeadlessBackend::FormLoaded(Form& form) {
  loaded_.push_back(&form);
  Record("load " + form.Name());
}

void HeadlessBackend::FormShown(Form& form, forms::ShowMode mode) {
  Record("show " + form.Name() + (mode == forms::ShowMode::Modal ? " modal" : " modeless"));
}

void HeadlessBackend::FormUnloaded(Form& form) {
  // The pointer must leave the list here: LoadedForm reads every entry, and Run waits for the list
  // to be empty.
  std::erase(loaded_, &form);
  Record("unload " + form.Name());
}

void HeadlessBackend::Changed(Form& form, Control* control, Property property) {
  // A null control means that the form itself changed.
  std::string line = control ? ControlLine(*control, property) : FormLine(form, property);
  // A gradient is hundreds of boxes; one line says the picture was redrawn.
  if (property == Property::Picture && !lines_.empty() && lines_.back() == line) return;
  Record(std::move(line));
}

void HeadlessBackend::DoEvents() {
  // Raised before the lookup, so the first call is step 1. An action that calls DoEvents itself
  // moves on to the next step, and the remaining actions of this one run after that call returns.
  ++eventsSteps_;
  if (eventsLines_ == EventsLines::Keep) Record("events");
  // Taken out first: an action may schedule more.
  std::vector<std::function<void()>> due;
  const auto [from, to] = atStep_.equal_range(eventsSteps_);
  for (auto it = from; it != to; ++it) due.push_back(std::move(it->second));
  atStep_.erase(from, to);
  for (auto& action : due) action();
}

bool HeadlessBackend::Scheduled() const {
  // Strictly later steps only: entries at or before the current count can no longer run and must
  // not keep a loop going.
  return atStep_.upper_bound(eventsSteps_) != atStep_.end();
}

// Runs until End was called, or until the modal form is unloaded or, without one, no form is
// loaded. The form object must outlive the loop, which asks it Loaded() after each step. With two
// scripted actions that leave the form loaded, the third turn finds nothing to do and records
// "after 2 steps". An action scheduled for a later step keeps the loop turning until the count
// gets there.
void HeadlessBackend::RunLoop(Form* modal) {
  const auto done = [&] { return endCalled_ || (modal ? !modal->Loaded() : loaded_.empty()); };
  int steps = 0;
  while (!done()) {
    if ((script_.empty() && !Scheduled()) || steps == loopStepCap_) {
      const std::string after = " after " + std::to_string(steps) + " steps";
      Record(modal ? "modal " + modal->Name() + " left loaded" + after
                   : "run left forms loaded" + after);
      return;
    }
    ++steps;
    DoEvents();
    // The events may have closed the form. The next scripted action then stays queued for
    // whichever loop runs next.
    if (done()) return;
    if (!script_.empty()) {
      // Taken off the queue before it runs, since it may open another modal form whose loop draws
      // on the same script; left in place, it would be performed again there.
      auto action = std::move(script_.front());
      script_.pop_front();
      action();
    }
  }
}

void HeadlessBackend::RunModal(Form& form) { RunLoop(&form); }

void HeadlessBackend::Run() { RunLoop(nullptr); }

void HeadlessBackend::End() {
  // Nothing resets this, so every loop still running ends at its next check and later ones return
  // at once.
  endCalled_ = true;
  Record("end");
}

forms::MsgBoxResult HeadlessBackend::MessageBox(const forms::MessageBoxRequest& request) {
  messageBoxes_.push_back(request);
  std::string line = "msgbox [" + IconName(request.icon) + " " + ButtonsName(request.buttons) +
                     "] " + request.title + ": " + Visible(request.text);
  forms::MsgBoxResult answer = forms::MsgBoxResult::Ok;
  // A box with only OK leaves the queue untouched, so queued answers line up with the boxes that
  // offer a choice.
  if (request.buttons == forms::MsgBoxButtons::OkCancel) {
    answer = TakeFront(msgBoxAnswers_, forms::MsgBoxResult::Ok);
    line += answer == forms::MsgBoxResult::Ok ? " -> Ok" : " -> Cancel";
  }
  Record(std::move(line));
  return answer;
}

forms::FrameSize HeadlessBackend::NonClientSize(const Form&) const { return kNonClientSize; }

std::optional<std::string> HeadlessBackend::GetOpenFileName(const forms::OpenFileRecord& record) {
  openFileRequests_.push_back(record);
  std::optional<std::string> answer = TakeFront(openFileAnswers_, std::optional<std::string>());
  Record("open-file [" + record.title + "] in " + Visible(record.initialDir) + " -> " +
         Answer(answer));
  return answer;
}

std::optional<std::string> HeadlessBackend::BrowseForFolder(
    const forms::BrowseFolderRecord& record) {
  browseRequests_.push_back(record);
  std::optional<std::string> answer = TakeFront(browseAnswers_, std::optional<std::string>());
  Record("browse-folder [" + record.title + "] -> " + Answer(answer));
  return answer;
}

int HeadlessBackend::ShellExecute(const forms::ShellExecuteRequest& request) {
  shellRequests_.push_back(request);
  Record("shell " + request.verb + " " + Visible(request.file));
  return shellResult_;
}

void HeadlessBackend::MenuChanged(Form& form, forms::Menu& menu) {
  Record(form.Name() + "." + menu.Name() + ".Checked = " + TrueFalse(menu.Checked()));
}

std::optional<std::string> HeadlessBackend::GetSetting(const std::string& section,
                                                       const std::string& key) const {
  // A key never saved gives nullopt, while one saved as empty text gives an empty string.
  const auto found = settings_.find({section, key});
  if (found == settings_.end()) return std::nullopt;
  return found->second;
}

void HeadlessBackend::SaveSetting(const std::string& section, const std::string& key,
                                  const std::string& value) {
  // Stored as well as recorded, so a later GetSetting sees the new value.
  settings_[{section, key}] = value;
  Record("setting " + section + "/" + key + " = " + Visible(value));
}

}  // namespace tavrolin::headless
