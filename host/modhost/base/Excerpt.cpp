#include "base/Excerpt.h"

#include <cstdio>

namespace modhost {

std::string excerpt(const std::string& text, size_t limit)
{
    std::string shown;
    const size_t kept = text.size() <= limit ? text.size() : limit;
    for (size_t i = 0; i < kept; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            shown += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    if (kept < text.size())
        shown += "... (" + std::to_string(text.size()) + " bytes)";
    return shown;
}

} // namespace modhost
