// A piece of text that came from outside (a session file, a stream file, the
// command line, a module), as a message may quote it: at most a short
// excerpt, with every control byte, NUL and byte that is not printable ASCII
// escaped, so that nothing reaches a terminal but what modhost means to print.
#pragma once

#include <cstddef>
#include <string>

namespace modhost {

// The bytes a message quotes of one word or line at most.
constexpr size_t ExcerptBytes = 48;

// `text` with \xHH for bytes below 0x20, 0x7f and above (and \\ for a
// backslash); cut after `limit` bytes of `text` with "..." and the whole
// length: "aaaa... (104857600 bytes)".
std::string excerpt(const std::string& text, size_t limit = ExcerptBytes);

} // namespace modhost
