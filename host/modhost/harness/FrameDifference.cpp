#include "harness/FrameDifference.h"

#include <cstdio>
#include <cstring>

namespace modhost {

int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t size = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < size; ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int64_t>(i);
    }
    return a.size() == b.size() ? -1 : static_cast<int64_t>(size);
}

std::string describeFrameDifference(const std::string& what, int64_t frame,
    const std::vector<float>& a, const std::vector<float>& b)
{
    char text[256];
    const size_t at = static_cast<size_t>(frame);
    std::snprintf(text, sizeof text, "%s: frame %lld differs: %.9g against %.9g", what.c_str(),
        static_cast<long long>(frame), at < a.size() ? static_cast<double>(a[at]) : 0.0,
        at < b.size() ? static_cast<double>(b[at]) : 0.0);
    return text;
}

} // namespace modhost
