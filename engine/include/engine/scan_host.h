// What a progress window offers the scan.
#pragma once

#include <string>

namespace tavrolin::engine {

class ScanHost {
 public:
  virtual void SetLabel1(const std::string& text) = 0;  // status text
  virtual void SetLabel2(const std::string& text) = 0;  // percentage text
  virtual bool AbortRequested() const = 0;
  virtual void SetAbortRequested(bool value) = 0;
  // Lets pending window events run (the stop button among them), then returns.
  virtual void DoEvents() = 0;
  // A modal message box: the text, title "Tavrolin", stop icon, OK only.
  virtual void ErrorMessage(const std::string& text) = 0;

 protected:
  ~ScanHost() = default;
};

}  // namespace tavrolin::engine
