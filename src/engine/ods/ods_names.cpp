#include "ods_names.h"

namespace carrowind::engine::ods {

const xml::Vocabulary& odfVocabulary() {
    static const xml::Vocabulary vocabulary = [] {
        xml::Vocabulary v;
        v.add("urn:oasis:names:tc:opendocument:xmlns:office:1.0", kOffice);
        v.add("urn:oasis:names:tc:opendocument:xmlns:table:1.0", kTable);
        v.add("urn:oasis:names:tc:opendocument:xmlns:text:1.0", kText);
        v.add("urn:oasis:names:tc:opendocument:xmlns:style:1.0", kStyle);
        v.add("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", kNumber);
        v.add("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", kManifest);
        v.add("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0", kCalcext);
        v.add("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0", kLoext);
        return v;
    }();
    return vocabulary;
}

}  // namespace carrowind::engine::ods
