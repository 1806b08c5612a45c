#pragma once
// The number formats a workbook may refer to by id alone (0-49), shared by every Excel format.

#include <cstdint>

namespace carrowind::engine {

// The en-US format code of a built-in number format id, or nullptr for ids without one.
const char* builtinNumberFormat(std::uint32_t id);

}  // namespace carrowind::engine
