#include "csv_writer.h"

#include "errors.h"
#include "numfmt/number_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace carrowind::engine {

SheetScan scanSheet(WorkbookReader& reader, std::size_t sheet) {
    SheetScan scan;
    reader.readRows(sheet, [&](std::uint32_t row, std::span<const Cell> cells) {
        if (cells.empty()) return;
        const std::uint32_t first = cells.front().column;
        const std::uint32_t last = cells.back().column;
        if (!scan.used) {
            scan.used = CellRange{row, first, row, last};
        } else {
            CellRange& r = *scan.used;
            r.firstRow = std::min(r.firstRow, row);
            r.lastRow = std::max(r.lastRow, row);
            r.firstColumn = std::min(r.firstColumn, first);
            r.lastColumn = std::max(r.lastColumn, last);
        }
        if (row == 0 && first == 0) scan.a1 = cells.front().value;
        if (!scan.first) scan.first = cells.front().value;
    });
    return scan;
}

namespace {
// Thrown from a row callback to stop reading a sheet early.
struct StopReading {};
// Thrown when a single-pass write meets what it did not assume: a row reaching outside the
// first row's columns, or rows out of order (a reader learns a sheet's order on its first read).
struct NeedsScan {};
}  // namespace

std::optional<CellValue> readA1(WorkbookReader& reader, std::size_t sheet) {
    std::optional<CellValue> a1;
    try {
        reader.readRows(sheet, [&](std::uint32_t row, std::span<const Cell> cells) {
            if (row == 0 && !cells.empty() && cells.front().column == 0) a1 = cells.front().value;
            throw StopReading{};
        });
    } catch (const StopReading&) {
    }
    return a1;
}

void appendCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

namespace {

constexpr std::size_t kFlushThreshold = 1 << 20;

struct ColumnSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// Writes rows as they arrive. Rows come in ascending order and only rows with values are
// reported, so the first and last rows of the range need no knowing in advance; the columns do.
class CsvEmitter {
public:
    CsvEmitter(WorkbookReader& reader, std::optional<ColumnSpan> columns, std::FILE* out)
        : reader_(reader), columns_(columns), out_(out) {
        buffer_.reserve(kFlushThreshold + 4096);
    }

    void row(std::uint32_t row, std::span<const Cell> cells) {
        if (cells.empty()) return;
        if (!columns_) columns_ = ColumnSpan{cells.front().column, cells.back().column};
        if (cells.front().column < columns_->first || cells.back().column > columns_->last) throw NeedsScan{};
        if (nextRow_ && row < *nextRow_) throw NeedsScan{};
        if (nextRow_) {
            while (*nextRow_ < row) emptyRow();
        }
        std::uint32_t column = columns_->first;
        for (const Cell& cell : cells) {
            while (column < cell.column) {
                if (column != columns_->first) buffer_ += ',';
                ++column;
            }
            if (column != columns_->first) buffer_ += ',';
            field_.clear();
            appendDisplayText(field_, cell.value, formatOf(cell.style), reader_.dateSystem());
            appendCsvField(buffer_, field_);
            ++column;
        }
        while (column <= columns_->last) {
            if (column != columns_->first) buffer_ += ',';
            ++column;
        }
        endRecord(row);
    }

    void finish() {
        // A sheet without values is its one empty cell A1.
        if (!nextRow_) buffer_ += "\r\n";
        flush();
    }

private:
    void emptyRow() {
        buffer_.append(columns_->last - columns_->first, ',');
        endRecord(*nextRow_);
    }
    void endRecord(std::uint32_t row) {
        buffer_ += "\r\n";
        nextRow_ = row + 1;
        if (buffer_.size() >= kFlushThreshold) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
            throw FileAccessError(std::string("Could not write the CSV file: ") + std::strerror(errno), "");
        buffer_.clear();
    }
    const CompiledFormat& formatOf(std::uint32_t style) {
        if (style >= formats_.size()) formats_.resize(style + 1, nullptr);
        const CompiledFormat*& f = formats_[style];
        if (!f) f = &cache_.get(reader_.numberFormat(style));
        return *f;
    }

    WorkbookReader& reader_;
    std::optional<ColumnSpan> columns_;
    std::FILE* out_;
    std::optional<std::uint32_t> nextRow_;
    std::string buffer_;
    std::string field_;
    FormatCache cache_;
    std::vector<const CompiledFormat*> formats_;
};

void emit(WorkbookReader& reader, std::size_t sheet, std::optional<ColumnSpan> columns, std::FILE* out) {
    CsvEmitter emitter(reader, columns, out);
    reader.readRows(sheet, [&](std::uint32_t row, std::span<const Cell> cells) { emitter.row(row, cells); });
    emitter.finish();
}

std::FILE* openFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::string narrow(mode);
    return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::filesystem::path temporaryPathBeside(const std::filesystem::path& target) {
    // One generator per thread: conversions run on several threads at once.
    thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    std::filesystem::path temp = target;
    temp.replace_filename("." + target.filename().string() + suffix);
    return temp;
}

}  // namespace

void writeCsv(WorkbookReader& reader, std::size_t sheet, const CellRange& range, std::FILE* out) {
    emit(reader, sheet, ColumnSpan{range.firstColumn, range.lastColumn}, out);
}

namespace {

void writeUsedRange(WorkbookReader& reader, std::size_t sheet, const std::optional<CellRange>& used,
                    const std::filesystem::path& temp, std::FILE*& out) {
    if (used) {
        emit(reader, sheet, ColumnSpan{used->firstColumn, used->lastColumn}, out);
        return;
    }
    try {
        emit(reader, sheet, std::nullopt, out);
    } catch (const NeedsScan&) {
        // Start over with the scanned range; after that full read the rows also come in order.
        std::fclose(out);
        out = openFile(temp, "wb");
        if (!out) throw FileAccessError(std::string("Could not create the file: ") + std::strerror(errno), temp.string());
        const SheetScan scan = scanSheet(reader, sheet);
        emit(reader, sheet, scan.used ? std::optional(ColumnSpan{scan.used->firstColumn, scan.used->lastColumn})
                                      : std::nullopt,
             out);
    }
}

}  // namespace

void saveCsvFile(WorkbookReader& reader, std::size_t sheet, const std::optional<CellRange>& used,
                 const std::filesystem::path& target) {
    const std::filesystem::path temp = temporaryPathBeside(target);
    std::FILE* out = openFile(temp, "wbx");
    if (!out)
        throw FileAccessError(std::string("Could not create the file: ") + std::strerror(errno), target.string());
    try {
        writeUsedRange(reader, sheet, used, temp, out);
        if (std::fflush(out) != 0)
            throw FileAccessError(std::string("Could not write the CSV file: ") + std::strerror(errno), target.string());
    } catch (...) {
        if (out) std::fclose(out);
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw;
    }
    if (std::fclose(out) != 0) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw FileAccessError(std::string("Could not write the CSV file: ") + std::strerror(errno), target.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw FileAccessError("Could not replace the file: " + ec.message(), target.string());
    }
}

}  // namespace carrowind::engine
