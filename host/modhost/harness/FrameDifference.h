// Where two runs' samples part, and how a finding says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// First frame where two sample vectors differ bit for bit, or -1.
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b);

std::string describeFrameDifference(const std::string& what, int64_t frame,
    const std::vector<float>& a, const std::vector<float>& b);

} // namespace modhost
