/*
 * Sorts in place by exchanging rows a gap apart until a pass changes nothing, then halves the gap
 * down to 1.
 */
#include "network/CSortArray2Col.h"

#include <utility>

namespace vt::network {

bool CSortArray2Col::SortArray(SortTable& DArray, int Element) {
    if (Element < 0 || Element >= static_cast<int>(SortRow{}.size())) return false;
    const std::size_t n = DArray.size();
    const auto e = static_cast<std::size_t>(Element);
    for (std::size_t gap = n / 2; gap > 0; gap /= 2) {
        bool exchanged = true;
        while (exchanged) {
            exchanged = false;
            for (std::size_t i = 0; i + gap < n; ++i) {
                // Equal cells are not exchanged, but wider gaps can still reorder them: A2 B2 C1
                // D3 becomes C1 B2 A2 D3 at gap 2.
                if (DArray[i + gap][e] < DArray[i][e]) {
                    std::swap(DArray[i], DArray[i + gap]);
                    exchanged = true;
                }
            }
        }
    }
    return true;
}

}  // namespace vt::network
