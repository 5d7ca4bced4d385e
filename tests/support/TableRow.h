// One way to write a table of cases: each row derives from Row, whose name
// names the row's test instance (RowName, for INSTANTIATE_TEST_SUITE_P) and
// stands for the row wherever GoogleTest prints it (a failure, --gtest_list_tests),
// rather than the row's raw bytes. Rows stay aggregates:
//
//   struct SplitCase : septest::Row { int32_t frames; std::vector<int32_t> cuts; };
//   const SplitCase splitCases[] = {{"OneBlock", 16, {}}, ...};
//   INSTANTIATE_TEST_SUITE_P(Cases, BlockSplit, ::testing::ValuesIn(splitCases),
//                            septest::RowName());
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace septest {

struct Row {
    const char* name; // letters, digits and underscores: it becomes part of a test name
};

inline std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.name; }

struct RowName {
    template <class TableRow>
    std::string operator()(const ::testing::TestParamInfo<TableRow>& info) const
    {
        const Row& row = info.param;
        return row.name;
    }
};

} // namespace septest
