#include "printers.h"
#include "report/html_page.h"

namespace tavrolin::report {

namespace {

// The page: its head from the run record, a piece per data file, wave and
// warning, and the rest from the closing record.
class HtmlPrinter final : public Printer {
 public:
  explicit HtmlPrinter(const std::string& path) : page_(path) {}

  std::string Print(const Json& record) override {
    const std::string kind = record.value("record", "");
    if (kind == "run") return page_.Head(record);
    if (kind == "warning") return page_.Warning(record);
    if (kind == "end") return page_.End(record);
    return {};
  }

  std::string DataFile(const std::string& source, std::int64_t length) override {
    return page_.DataFile(source, length);
  }

  // The page shows the warnings in the run's language.
  std::string Wave(const Json& record, const std::string& outputPath,
                   const engine::Envelope& envelope,
                   const std::vector<std::string>& warningsSaid) override {
    Json shown = record;
    shown["warnings"] = warningsSaid;
    return page_.Wave(shown, outputPath, envelope);
  }

  std::string Warning(const Json& record, const std::string& said) override {
    Json shown = record;
    shown["message"] = said;
    return page_.Warning(shown);
  }

 private:
  HtmlPage page_;
};

}  // namespace

std::unique_ptr<Printer> MakeHtmlPrinter(const std::string& path) {
  return std::make_unique<HtmlPrinter>(path);
}

}  // namespace tavrolin::report
