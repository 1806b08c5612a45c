// Opens arbitrary bytes as an OOXML workbook and reads every sheet twice, as a conversion does.
// Any outcome but success or an EngineError is a finding: a crash, a sanitizer report, a hang,
// an allocation beyond libFuzzer's limit, or a break of the row contract.

#include "engine/core/errors.h"
#include "engine/format_detection.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace carrowind;
    using namespace carrowind::engine;
    try {
        auto reader = openWorkbookReaderFromMemory(fuzz::inputBytes(data, size), "fuzz");
        (void)reader->dateSystem();
        fuzz::readEverySheetTwice(*reader, fuzz::OrderedReads::SecondOnly,
                                  [&](const Cell& cell) { (void)reader->numberFormat(cell.style); });
    } catch (const EngineError&) {
    }
    return 0;
}
