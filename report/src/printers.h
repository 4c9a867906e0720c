// The printers behind MakePrinter, one file each.
#pragma once

#include <memory>
#include <string>

#include "report/printer.h"

namespace tavrolin::report {

std::unique_ptr<Printer> MakeJsonLinesPrinter(const std::string& path);
std::unique_ptr<Printer> MakeCsvPrinter(const std::string& path);
std::unique_ptr<Printer> MakeHtmlPrinter(const std::string& path);

}  // namespace tavrolin::report
