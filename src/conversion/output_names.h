#pragma once
// How output files are named and where they may be written.

#include <QString>

namespace carrowind::conversion {

// The output name the run hands to the export: the workbook path without its extension,
// then ".csv". Raises like StripExtension for a path without ".".
QString OutputNameFor(const QString& workbookPath);

// The path a workbook's outputs are named from and kept beside: the workbook itself, or, when
// outputFolder is given, the workbook's file name inside that folder.
QString OutputPlaceFor(const QString& workbookPath, const QString& outputFolder);

// base + "-" + suffix + ".csv", base being the output name before its last ".".
QString OutputPathFor(const QString& outputName, const QString& sheetNameOrNumber);

// True when `path` is the workbook's own folder (as written in workbookPath) followed by one
// file name a file system accepts: no path separator, no NUL, no other control character,
// not "." or "..". Output files are written and deleted nowhere else.
bool IsBesideWorkbook(const QString& path, const QString& workbookPath);

}  // namespace carrowind::conversion
