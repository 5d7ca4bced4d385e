// Reads a session file (session/SessionFile.h holds its format): a tokenizer
// of its lines and a parser of their requests, which refuses a file that is
// not one with the line named, before a module is touched.
#pragma once

#include "session/SessionFile.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace modhost {

// What a reader takes of a file at most: longer lines, longer words and more
// requests are refused with the line named, before they take memory.
constexpr size_t LongestSessionLine = 1u << 20;
constexpr size_t LongestSessionWord = 64; // outside a text in quotes
constexpr size_t MostSessionRequests = 1u << 21;

// Frames a replay allocates per stream buffer at most.
constexpr uint32_t LongestSessionBuffer = 1u << 24;

// Reads a whole session; a file that is not one throws InputError naming
// `name`, the line and what is wrong there. A file of format 2 without its
// end line was cut short; one of format 1 is read as it is (oldFormatWarning
// says what that means).
RecordedSession parseSession(std::istream& in, const std::string& name);
// What replay warns of a session of format 1; empty for a newer one.
std::string oldFormatWarning(const RecordedSession& session, const std::string& name);
RecordedSession readSessionFile(const std::string& path);

} // namespace modhost
