#include "engine/core/cell.h"

namespace carrowind::engine {

std::string cellName(std::uint64_t row, std::uint64_t column) {
    std::string letters;
    for (std::uint64_t c = column + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

}  // namespace carrowind::engine
