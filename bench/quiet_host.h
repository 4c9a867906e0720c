// A host for timing the engine: no window, no stop, the last error kept.
#pragma once

#include <string>

#include "engine/scan_host.h"

namespace tavrolin::bench {

class QuietHost final : public engine::ScanHost {
 public:
  void SetLabel1(const std::string&) override {}
  void SetLabel2(const std::string&) override {}
  bool AbortRequested() const override { return abort_; }
  void SetAbortRequested(bool value) override { abort_ = value; }
  void DoEvents() override {}
  void ErrorMessage(const std::string& text) override { error_ = text; }

  const std::string& Error() const { return error_; }

 private:
  bool abort_ = false;
  std::string error_;
};

}  // namespace tavrolin::bench
