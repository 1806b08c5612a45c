#pragma once
// Reader for legacy Excel workbooks (.xls): BIFF8 (Excel 97-2003) and BIFF5 (Excel 5.0/95),
// in a compound file or, as a few generators write them, as a bare workbook stream.
//
// Open reads the workbook stream whole (it is never larger than the file), decrypts it when
// it is protected with Excel's built-in password, and reads the globals: sheets, shared
// strings, formats, cell formats, date system and code page. Each sheet's cells are then read
// from the stream on every readRows call; nothing else grows with the file.
//
// Refused: Excel 2.x-4.x files (UnsupportedFormat), other passwords (PasswordProtected).
// Limits: at most 16 Mi shared strings and the workbook stream at most 4 GiB (LimitExceeded).

#include "../workbook_reader.h"

#include <filesystem>
#include <memory>
#include <string>

namespace carrowind::engine {

std::unique_ptr<WorkbookReader> openXlsWorkbook(const std::filesystem::path& path);

// The same over bytes in memory; `label` names the workbook in error messages.
std::unique_ptr<WorkbookReader> openXlsWorkbookFromMemory(std::string bytes, std::string label);

}  // namespace carrowind::engine
