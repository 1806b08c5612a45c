#pragma once
// The package relationships an .xlsb needs, until the shared package layer takes them over.

#include "engine/xlsx/zip_archive.h"

#include <map>
#include <string>
#include <string_view>

namespace carrowind::engine::xlsb {

struct Relationship {
    std::string type;
    std::string target;  // resolved part name
    bool external = false;
};

// The relationships of `sourcePart` ("" for the package's own), by id; none when it has no part.
std::map<std::string, Relationship> readRelationships(xlsx::ZipArchive& archive, const std::string& sourcePart);

// The last segment of a relationship type: the same for its transitional and strict URIs.
std::string_view relationshipKind(std::string_view type);

}  // namespace carrowind::engine::xlsb
