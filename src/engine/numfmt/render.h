#pragma once
// Applying a compiled format to one value. Appends to `out` and allocates nothing else.

#include "engine/core/cell.h"
#include "engine/numfmt/format_code.h"

#include <string>
#include <string_view>

namespace carrowind::engine::numfmt {

void renderNumber(std::string& out, const Compiled& format, double value, DateSystem dates);
void renderText(std::string& out, const Compiled& format, std::string_view text);

}  // namespace carrowind::engine::numfmt
