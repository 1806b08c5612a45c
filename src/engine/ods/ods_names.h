#pragma once
// The OpenDocument namespaces the reader matches names in, as its ids in the XML parser.

#include "engine/xml/xml_pull.h"

namespace carrowind::engine::ods {

enum : xml::Ns { kOffice = xml::kFirstReaderNamespace, kTable, kText, kStyle, kNumber, kManifest, kCalcext, kLoext };

const xml::Vocabulary& odfVocabulary();

}  // namespace carrowind::engine::ods
