// Names the instances of a table-driven test after their rows, for case
// tables whose rows begin with `const char* name`.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace septest {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace septest
