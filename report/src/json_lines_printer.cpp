#include "printers.h"

namespace tavrolin::report {

namespace {

// One JSON object per line; invalid UTF-8 in a value becomes U+FFFD.
class JsonLinesPrinter final : public Printer {
 public:
  std::string Print(const Json& record) override {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }
};

}  // namespace

std::unique_ptr<Printer> MakeJsonLinesPrinter(const std::string& /*path*/) {
  return std::make_unique<JsonLinesPrinter>();
}

}  // namespace tavrolin::report
