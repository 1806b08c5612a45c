#pragma once
// Reader for OpenDocument spreadsheets: packages (.ods, .ots) and flat XML documents (.fods).
//
// Open reads the package's manifest (an encrypted package is refused as password-protected),
// styles.xml, and then content.xml once, streamed: its styles, its tables (a table is a
// worksheet; one whose table style has table:display="false" is hidden) and their cells, which
// go into a compact journal (spilled to a temporary file beyond 1 MiB) that every read of a
// sheet replays. A cell's displayed text is the text of its paragraphs when it has any, else
// its value as its data style (translated into a format code) shows it.
//
// Repeats: empty cells and rows are counted, never expanded; cells with a value are expanded on
// replay, and must stay inside XFD1048576. Limits (LimitExceeded beyond): content.xml inflates to
// at most 4 GiB, and to no more than 1000 times the file above 100 MiB; one cell's text 4 MiB;
// one row's cells, repeats included, 32 MiB; 64 Mi repeated copies of cells per sheet; 256 Ki
// styles; XML nests at most 256 deep.

#include "engine/core/byte_source.h"
#include "engine/core/workbook_reader.h"
#include "engine/zip/zip_archive.h"

#include <memory>
#include <string>

namespace carrowind::engine {

// Opens a package whose mimetype names an OpenDocument spreadsheet (the format detector decides).
std::unique_ptr<WorkbookReader> openOdsPackage(std::unique_ptr<zip::ZipArchive> archive);

// Whether the bytes are a flat OpenDocument document: XML whose document element is
// office:document. Reads no further than that element's start tag.
bool isFlatOpenDocument(ByteSource& source);

// Opens a flat OpenDocument spreadsheet (.fods). `label` names it in error messages.
std::unique_ptr<WorkbookReader> openFlatOds(std::unique_ptr<ByteSource> source, std::string label);

}  // namespace carrowind::engine
