/*
 * Checks how SortArray orders a table by one of its columns and what it does when that column does
 * not exist. Small helpers build two-column rows of a text and a number, and join the texts again
 * so that a whole order can be compared as one word. The sort works in place and reports success
 * as a bool, so each check looks at both the result and the table.
 */
#include <gtest/gtest.h>

#include "network/CSortArray2Col.h"

namespace vt::network {
namespace {

// Column 0 holds the text and column 1 the number, so sorting by the number means passing column
// 1.
SortTable byIndex(std::initializer_list<std::pair<const char*, std::int64_t>> rows) {
    SortTable t;
    for (auto& [text, n] : rows) t.push_back({std::string(text), n});
    return t;
}

// Needs a text in column 0 of every row, as std::get throws for a number.
std::string texts(const SortTable& t) {
    std::string s;
    for (auto& r : t) s += std::get<std::string>(r[0]);
    return s;
}

struct SortCase {
    const char* name;
    SortTable table;
    std::string expected;  // the texts of column 0, in their final order
};

TEST(SortArray, OrdersByTheIndexColumnWithTheGapSortsOwnOrderForEqualValues) {
    const SortCase cases[] = {
        {"empty", byIndex({}), ""},
        {"one row", byIndex({{"a", 7}}), "a"},
        {"reversed", byIndex({{"c", 3}, {"b", 2}, {"a", 1}}), "abc"},
        // 9 < 10 < 100 as numbers, which a comparison of texts would put 10, 100, 9
        {"numbers as numbers", byIndex({{"x", 100}, {"y", 9}, {"z", 10}}), "yzx"},
        // the gap pass moves a before d: equal values do not keep their first order
        {"equal values", byIndex({{"a", 2}, {"b", 1}, {"c", 1}, {"d", 1}}), "cbda"},
        {"already sorted", byIndex({{"a", 1}, {"b", 1}, {"c", 2}}), "abc"},
    };
    // Each case is copied, because the sort changes the table it is given and the cases are const.
    for (auto c : cases) {
        EXPECT_TRUE(CSortArray2Col().SortArray(c.table, 1)) << c.name;
        EXPECT_EQ(texts(c.table), c.expected) << c.name;
    }
}

// The rows start in the order of their second column, so the result, which reverses them, can only
// come from column 0.
TEST(SortArray, SortsTextsAsTextsAndPutsNumbersFirst) {
    SortTable t = {{std::string("b"), std::int64_t{0}},
                   {std::string("a"), std::int64_t{1}},
                   {std::int64_t{5}, std::int64_t{2}}};
    ASSERT_TRUE(CSortArray2Col().SortArray(t, 0));
    EXPECT_EQ(std::get<std::int64_t>(t[0][0]), 5);
    EXPECT_EQ(std::get<std::string>(t[1][0]), "a");
    EXPECT_EQ(std::get<std::string>(t[2][0]), "b");
}

TEST(SortArray, AColumnThatDoesNotExistFailsAndLeavesTheTable) {
    // These are the nearest values outside the valid columns 0 and 1. The rows start unsorted, so
    // a sort that ran anyway would show as "ab".
    for (int column : {-1, 2}) {
        SortTable t = byIndex({{"b", 2}, {"a", 1}});
        EXPECT_FALSE(CSortArray2Col().SortArray(t, column)) << column;
        EXPECT_EQ(texts(t), "ba") << column;
    }
}

}  // namespace
}  // namespace vt::network
