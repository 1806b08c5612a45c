#pragma once
// Reader for Excel binary workbooks (.xlsb): the zip package of an Office Open XML workbook
// whose workbook, shared strings, styles and sheets are BIFF12 record streams.
//
// Open reads the workbook's relationships, the sheet list and date system (xl/workbook.bin), the
// shared strings and the cell formats; each sheet's records are then streamed on every read,
// one group of cells per row header, so memory does not grow with the rows.
//
// Limits: a sheet part may not inflate to more than 4 GiB, any other part to 256 MiB, nor a part
// beyond 100 MiB to more than 1000 times the file; a record body the reader looks at is at most
// 16 MiB; at most 64 Ki sheets, 16 Mi shared strings and 1 Mi cell formats. Exceeding one
// throws LimitExceeded.

#include "engine/core/workbook_reader.h"
#include "engine/package/package.h"

#include <memory>

namespace carrowind::engine {

// Opens a package whose main part is a binary workbook (the format detector decides that).
std::unique_ptr<WorkbookReader> openXlsbPackage(std::unique_ptr<package::Package> package);

}  // namespace carrowind::engine
