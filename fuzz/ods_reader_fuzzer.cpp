// Opens arbitrary bytes as an OpenDocument spreadsheet (packaged or flat) and reads every sheet
// twice, as a conversion does, rendering each cell through its translated data style. Any
// outcome but success or an EngineError is a finding: a crash, a sanitizer report, a hang, an
// allocation beyond libFuzzer's limit, or a break of the row contract.

#include "engine/core/errors.h"
#include "engine/format_detection.h"
#include "engine/numfmt/number_format.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace carrowind;
    using namespace carrowind::engine;
    try {
        // Through the format detection, so that flat documents are told apart as in a conversion.
        auto reader = openWorkbookReaderFromMemory(fuzz::inputBytes(data, size), "fuzz");
        FormatCache formats;
        std::string shown;
        // The reader hands rows over in document order, so no read restarts: both keep the order.
        fuzz::readEverySheetTwice(*reader, fuzz::OrderedReads::Both, [&](const Cell& cell) {
            shown.clear();
            appendDisplayText(shown, cell.value, formats.get(reader->numberFormat(cell.style)), reader->dateSystem());
        });
    } catch (const EngineError&) {
    }
    return 0;
}
