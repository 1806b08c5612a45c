// Opens arbitrary bytes as an Excel binary workbook and reads every sheet twice, as a conversion
// does. The package goes straight to the xlsb reader, so that no run is spent on inputs the
// format detector would hand to another reader. Any outcome but success or an EngineError is a
// finding: a crash, a sanitizer report, a hang, an allocation beyond libFuzzer's limit, or a
// break of the row contract.

#include "engine/core/byte_source.h"
#include "engine/core/errors.h"
#include "engine/xlsb/xlsb_reader.h"
#include "engine/zip/zip_archive.h"

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace carrowind;
    using namespace carrowind::engine;
    try {
        auto archive = std::make_unique<zip::ZipArchive>(memorySource(fuzz::inputBytes(data, size)), "fuzz");
        auto reader = openXlsbPackage(std::make_unique<package::Package>(std::move(archive)));
        (void)reader->dateSystem();
        fuzz::readEverySheetTwice(*reader, fuzz::OrderedReads::SecondOnly,
                                  [&](const Cell& cell) { (void)reader->numberFormat(cell.style); });
    } catch (const EngineError&) {
    }
    return 0;
}
