#include "engine/csv_writer.h"

#include "engine/core/errors.h"
#include "engine/core/row_pipeline.h"
#include "engine/numfmt/number_format.h"
#include "engine/pending_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace carrowind::engine {

namespace {

class ScanConsumer final : public RowConsumer {
public:
    RowVerdict row(std::uint32_t row, std::span<const Cell> cells) override {
        const std::uint32_t first = cells.front().column;
        const std::uint32_t last = cells.back().column;
        if (!scan.used) {
            scan.used = CellRange{row, first, row, last};
        } else {
            CellRange& r = *scan.used;
            r.lastRow = row;
            r.firstColumn = std::min(r.firstColumn, first);
            r.lastColumn = std::max(r.lastColumn, last);
        }
        if (row == 0 && first == 0) scan.a1 = cells.front().value;
        if (!scan.first) scan.first = cells.front().value;
        return RowVerdict::Continue;
    }
    void restart() override { scan = SheetScan{}; }

    SheetScan scan;
};

class A1Consumer final : public RowConsumer {
public:
    RowVerdict row(std::uint32_t row, std::span<const Cell> cells) override {
        if (row == 0 && cells.front().column == 0) a1 = cells.front().value;
        return RowVerdict::Stop;
    }
    void restart() override { a1.reset(); }

    std::optional<CellValue> a1;
};

}  // namespace

SheetScan scanSheet(WorkbookReader& reader, std::size_t sheet) {
    ScanConsumer consumer;
    reader.readRows(sheet, consumer);
    return consumer.scan;
}

std::optional<CellValue> readA1(WorkbookReader& reader, std::size_t sheet) {
    A1Consumer consumer;
    reader.readRows(sheet, consumer);
    return consumer.a1;
}

namespace {

constexpr std::array<bool, 256> kNeedsQuotes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : std::string_view(",\"\r\n")) table[c] = true;
    return table;
}();

bool needsQuotes(std::string_view field, char delimiter = ',') {
    for (const char c : field)
        if (kNeedsQuotes[static_cast<unsigned char>(c)] || c == delimiter) return true;
    return false;
}

// Whether a record written without quoting holds exactly `separators` delimiters and no quote,
// CR or LF, so that no field of it needs quotes. Sixteen bytes a step where SSE2 is at hand:
// one look at a record costs less than a loop over each field, whose end mispredicts.
bool recordIsPlain(std::string_view record, std::size_t separators, char delimiter) {
    std::size_t delimiters = 0;
    bool special = false;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Matches are counted in byte lanes (a match is -1, subtracted) and summed every 255 steps,
    // before a lane can wrap; the quote, CR and LF matches are gathered and looked at once.
    const __m128i sought = _mm_set1_epi8(delimiter);
    const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i counts = zero, others = zero;
    const auto addCounts = [&] {
        const __m128i sums = _mm_sad_epu8(counts, zero);
        delimiters += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
        counts = zero;
    };
    for (int steps = 0; i + 16 <= record.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record.data() + i));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, sought));
        others = _mm_or_si128(others, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        if (++steps == 255) {
            addCounts();
            steps = 0;
        }
    }
    addCounts();
    special = _mm_movemask_epi8(others) != 0;
#endif
    for (; i < record.size(); ++i) {
        const char c = record[i];
        delimiters += c == delimiter;
        special |= c == '"' || c == '\r' || c == '\n';
    }
    return !special && delimiters == separators;
}

void appendQuoted(std::string& out, std::string_view field) {
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

void appendCsvField(std::string& out, std::string_view field, char delimiter) {
    if (needsQuotes(field, delimiter)) appendQuoted(out, field);
    else out += field;
}

namespace {

// Text gathered before it is written. Small enough that its pages, each a fault the first time
// on some machines, are few: a write system call per 256 KiB costs less than 64 more of them.
constexpr std::size_t kFlushThreshold = 1 << 18;

struct ColumnSpan {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// Where CSV text goes: a stream, emptied again when a sheet has to be written a second time.
class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}
    void write(const std::string& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw FileAccessError(std::string("Could not write the CSV file: ") + std::strerror(errno), "");
    }
    void rewind() {
        std::fflush(file_);
        std::rewind(file_);
#ifdef _WIN32
        const bool truncated = _chsize_s(_fileno(file_), 0) == 0;
#else
        const bool truncated = ftruncate(fileno(file_), 0) == 0;
#endif
        if (!truncated) throw FileAccessError(std::string("Could not write the CSV file: ") + std::strerror(errno), "");
    }

private:
    std::FILE* file_;
};

// Writes rows as they arrive. Rows come in ascending order and only rows with values are
// reported, so the first and last rows of the range need no knowing in advance; the columns do.
// Without them, the first row's columns are assumed; a later row reaching outside them stops
// the read (outgrown()), and the caller scans the sheet and writes it again.
class CsvEmitter final : public RowConsumer {
public:
    CsvEmitter(WorkbookReader& reader, std::optional<ColumnSpan> columns, Output& out, const CsvOptions& options)
        : reader_(reader),
          givenColumns_(columns),
          columns_(columns),
          out_(out),
          delimiter_(options.delimiter),
          byteOrderMark_(options.byteOrderMark) {
        buffer_.reserve(kFlushThreshold + 4096);
        startText();
    }

    RowVerdict row(std::uint32_t row, std::span<const Cell> cells) override {
        if (!columns_) columns_ = ColumnSpan{cells.front().column, cells.back().column};
        if (cells.front().column < columns_->first || cells.back().column > columns_->last) {
            outgrown_ = true;
            return RowVerdict::Stop;
        }
        if (nextRow_) {
            while (*nextRow_ < row) emptyRow();
        }
        // Written unquoted, then looked over once: only a record with a delimiter more than its
        // separators, or a quote, CR or LF, is written again with each field checked.
        const std::size_t start = buffer_.size();
        appendRecord(cells, false);
        if (!recordIsPlain(std::string_view(buffer_).substr(start), columns_->last - columns_->first, delimiter_)) {
            buffer_.resize(start);
            appendRecord(cells, true);
        }
        endRecord(row);
        return RowVerdict::Continue;
    }

    void restart() override {
        buffer_.clear();
        out_.rewind();
        startText();
        columns_ = givenColumns_;
        nextRow_.reset();
    }

    bool outgrown() const { return outgrown_; }

    void finish() {
        // A sheet without values is its one empty cell A1.
        if (!nextRow_) buffer_ += "\r\n";
        flush();
    }

private:
    void appendRecord(std::span<const Cell> cells, bool quoting) {
        std::uint32_t column = columns_->first;
        const DateSystem dates = reader_.dateSystem();  // once a row: it is a virtual call
        for (const Cell& cell : cells) {
            while (column < cell.column) {
                if (column != columns_->first) buffer_ += delimiter_;
                ++column;
            }
            if (column != columns_->first) buffer_ += delimiter_;
            const std::size_t start = buffer_.size();
            if (cell.displayedGiven) buffer_ += cell.displayed;
            else appendDisplayText(buffer_, cell.value, formatOf(cell.style), dates);
            if (quoting) {
                const std::string_view field = std::string_view(buffer_).substr(start);
                if (needsQuotes(field, delimiter_)) {
                    field_.assign(field);
                    buffer_.resize(start);
                    appendQuoted(buffer_, field_);
                }
            }
            ++column;
        }
        while (column <= columns_->last) {
            if (column != columns_->first) buffer_ += delimiter_;
            ++column;
        }
    }
    void startText() {
        if (byteOrderMark_) buffer_ += "\xEF\xBB\xBF";
    }
    void emptyRow() {
        buffer_.append(columns_->last - columns_->first, delimiter_);
        endRecord(*nextRow_);
    }
    void endRecord(std::uint32_t row) {
        buffer_ += "\r\n";
        nextRow_ = row + 1;
        if (buffer_.size() >= kFlushThreshold) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        out_.write(buffer_);
        buffer_.clear();
    }
    const CompiledFormat& formatOf(std::uint32_t style) {
        if (style >= formats_.size()) formats_.resize(style + 1, nullptr);
        const CompiledFormat*& f = formats_[style];
        if (!f) f = &cache_.get(reader_.numberFormat(style));
        return *f;
    }

    WorkbookReader& reader_;
    const std::optional<ColumnSpan> givenColumns_;
    std::optional<ColumnSpan> columns_;
    Output& out_;
    std::optional<std::uint32_t> nextRow_;
    const char delimiter_;
    const bool byteOrderMark_;
    bool outgrown_ = false;
    std::string buffer_;
    std::string field_;
    FormatCache cache_;
    std::vector<const CompiledFormat*> formats_;
};

// Returns false, having written part of the sheet, when no columns were given and a row
// outgrew the first row's.
bool emit(WorkbookReader& reader, std::size_t sheet, std::optional<ColumnSpan> columns, Output& out,
          const CsvOptions& options) {
    CsvEmitter emitter(reader, columns, out, options);
    // Rendering and writing a large sheet's rows overlaps reading the next ones.
    RowPipeline pipeline(emitter);
    reader.readRows(sheet, pipeline);
    pipeline.finish();
    if (emitter.outgrown()) return false;
    emitter.finish();
    return true;
}

void writeUsedRange(WorkbookReader& reader, std::size_t sheet, const std::optional<CellRange>& used, Output& out,
                    const CsvOptions& options) {
    if (used) {
        emit(reader, sheet, ColumnSpan{used->firstColumn, used->lastColumn}, out, options);
        return;
    }
    if (emit(reader, sheet, std::nullopt, out, options)) return;
    // Start over with the scanned range.
    out.rewind();
    const SheetScan scan = scanSheet(reader, sheet);
    emit(reader, sheet,
         scan.used ? std::optional(ColumnSpan{scan.used->firstColumn, scan.used->lastColumn}) : std::nullopt, out,
         options);
}

}  // namespace

void writeCsv(WorkbookReader& reader, std::size_t sheet, const CellRange& range, std::FILE* out,
              const CsvOptions& options) {
    Output output(out);
    emit(reader, sheet, ColumnSpan{range.firstColumn, range.lastColumn}, output, options);
}

void saveCsvFile(WorkbookReader& reader, std::size_t sheet, const std::optional<CellRange>& used,
                 const std::filesystem::path& target, const CsvOptions& options) {
    // Until commit() the target keeps its earlier text; a failure or a kill leaves no file.
    PendingFile file(target);
    Output output(file.stream());
    writeUsedRange(reader, sheet, used, output, options);
    file.commit();
}

}  // namespace carrowind::engine
