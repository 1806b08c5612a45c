#pragma once
// Reader for Office Open XML workbooks (xlsx, xlsm, xltx, xltm), transitional and strict.
//
// Open reads the package and workbook relationships, the sheet list, the shared strings and the
// cell styles, and checks that every sheet's part is present and of a plausible size; worksheet
// XML is then streamed on each read.
//
// Limits: a worksheet part may not inflate to more than 4 GiB (the package's limits hold for
// every other part); XML nests at most 256 deep and no single tag or text run exceeds 16 MiB;
// at most 16 Mi shared strings and 1 Mi cell styles. Exceeding one throws LimitExceeded.

#include "engine/core/workbook_reader.h"
#include "engine/package/package.h"

#include <memory>

namespace carrowind::engine {

// Opens a package whose main part is a SpreadsheetML workbook (the format detector decides that).
std::unique_ptr<WorkbookReader> openXlsxPackage(std::unique_ptr<package::Package> package);

}  // namespace carrowind::engine
