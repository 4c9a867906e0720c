// A ScanHost and WaveSink that writes every call into a Transcript:
//   "Label1 ← 検索中...", "Label2 ← 37.5%", "events", "abort ← true",
//   "MsgBox ファイルアクセスエラーです。",
//   "wave 1 at 0 size 36 lead 44 → Wav00001.WAV" (the sink; last path part only).
#pragma once

#include <functional>
#include <string>

#include "engine/extract_waves.h"
#include "engine/scan_host.h"
#include "support/transcript.h"

namespace tavrolin::testing {

class RecordingHost final : public engine::ScanHost, public engine::WaveSink {
 public:
  explicit RecordingHost(Transcript& transcript) : transcript_(transcript) {}

  // The stop button is pressed during the given events step (1-based; 0: never).
  void PressStopAtEvents(int step) { stopAtEvents_ = step; }
  // Runs inside every events step, after the step is written down.
  void OnEvents(std::function<void(int step)> action) { onEvents_ = std::move(action); }

  void SetLabel1(const std::string& text) override;
  void SetLabel2(const std::string& text) override;
  bool AbortRequested() const override { return abortRequested_; }
  void SetAbortRequested(bool value) override;
  void DoEvents() override;
  void ErrorMessage(const std::string& text) override;
  void WaveDone(const engine::WaveRecord& wave) override;

  int EventsSteps() const { return eventsSteps_; }
  const std::string& Label1() const { return label1_; }
  const std::string& Label2() const { return label2_; }

 private:
  Transcript& transcript_;
  std::string label1_, label2_;
  bool abortRequested_ = false;
  int eventsSteps_ = 0;
  int stopAtEvents_ = 0;
  std::function<void(int)> onEvents_;
};

}  // namespace tavrolin::testing
