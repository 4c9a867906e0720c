// The printers behind MakePrinter, one file each.
#pragma once

#include <memory>

#include "report/printer.h"

namespace tavrolin::report {

std::unique_ptr<Printer> MakeJsonLinesPrinter();
std::unique_ptr<Printer> MakeCsvPrinter();

}  // namespace tavrolin::report
