// Orders a table of two-column rows by one column, with the gap sort whose handling of equal
// values the address choice depends on: which of two addresses on one interface ends last.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vt::network {

// A cell holds a number or a text; numbers compare as numbers, texts as texts, and a number
// comes before any text.
using SortCell = std::variant<std::int64_t, std::string>;
using SortRow = std::array<SortCell, 2>;
using SortTable = std::vector<SortRow>;

class CSortArray2Col {
  public:
    // Sorts DArray ascending on column Element (0 or 1). False, with the table as it was left,
    // when the column does not exist.
    bool SortArray(SortTable& DArray, int Element);
};

}  // namespace vt::network
