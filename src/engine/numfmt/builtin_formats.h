#pragma once
// The number formats a workbook may refer to by id alone (0-49), shared by every Excel format,
// and the format code each of a workbook's cell formats (xf records) comes to.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace carrowind::engine {

// The en-US format code of a built-in number format id, or nullptr for ids without one.
const char* builtinNumberFormat(std::uint32_t id);

// The format code of each cell format, each distinct code kept once.
class CellFormatCodes {
public:
    CellFormatCodes() = default;
    // `custom`: the workbook's own codes by number format id; `formatIds`: the number format id of
    // each cell format in order. An id with neither a custom nor a built-in code is General.
    CellFormatCodes(const std::unordered_map<std::uint32_t, std::string>& custom,
                    std::span<const std::uint32_t> formatIds);

    // "General" for a style beyond the cell formats.
    std::string_view code(std::uint32_t style) const {
        if (style >= styleCodes_.size()) return "General";
        return codes_[styleCodes_[style]];
    }

private:
    std::vector<std::string> codes_{"General"};
    std::vector<std::uint32_t> styleCodes_;  // index into codes_ by cell format
};

}  // namespace carrowind::engine
