/*
 * Turns each call of a scan into one transcript line and keeps the latest labels and the abort
 * flag for tests to query. DoEvents is where a test steps in: it can raise the flag at a chosen
 * step and run an action of its own, both after the step is recorded.
 */
#include "support/recording_host.h"

namespace tavrolin::testing {

void RecordingHost::SetLabel1(const std::string& text) {
  label1_ = text;
  transcript_.Add("Label1 ← " + text);
}

void RecordingHost::SetLabel2(const std::string& text) {
  label2_ = text;
  transcript_.Add("Label2 ← " + text);
}

void RecordingHost::SetAbortRequested(bool value) {
  abortRequested_ = value;
  transcript_.Add(value ? "abort ← true" : "abort ← false");
}

void RecordingHost::DoEvents() {
  ++eventsSteps_;
  transcript_.Add("events");
  // The count is at least 1 by now, so a stop step of 0 never matches. The flag is set directly,
  // which keeps "abort ← true" for calls made by the scan.
  if (eventsSteps_ == stopAtEvents_) {
    abortRequested_ = true;
    transcript_.Add("中断 pressed");
  }
  if (onEvents_) onEvents_(eventsSteps_);
}

void RecordingHost::ErrorMessage(const std::string& text) { transcript_.Add("MsgBox " + text); }

void RecordingHost::WaveDone(const engine::WaveRecord& wave) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // kept.
  std::string name = wave.path.substr(wave.path.find_last_of("/\\") + 1);
  transcript_.Add("wave " + std::to_string(wave.number) + " at " + std::to_string(wave.offset) +
                  " size " + std::to_string(wave.riffSize) + " lead " +
                  std::to_string(wave.lead.size()) + " → " + name);
}

}  // namespace tavrolin::testing
