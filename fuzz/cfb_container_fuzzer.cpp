// Opens arbitrary bytes as a compound file and reads every stream of its root storage. Any
// outcome but success or an EngineError is a finding: a crash, a sanitizer report, a hang or
// an allocation beyond libFuzzer's limit (a stream is read only up to the size of the input).

#include "engine/cfb/compound_file.h"
#include "engine/core/errors.h"

#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace carrowind;
    using namespace carrowind::engine;
    try {
        cfb::CompoundFile file(memorySource(fuzz::inputBytes(data, size)), "fuzz");
        for (const std::string& name : file.streamNames()) {
            if (!file.hasStream(name)) std::abort();  // a listed name is always found again
            const std::string stream = file.readStream(name, size + 4096);
            if (stream.size() > size) std::abort();  // never more than the file holds
        }
    } catch (const EngineError&) {
    }
    return 0;
}
