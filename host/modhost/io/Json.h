// Just enough JSON and XML writing for modhost's reports: quoted, escaped
// strings that parsers accept whatever bytes they were given (a path or a
// module's text need not be UTF-8). Every report is assembled as text;
// nothing here parses.
#pragma once

#include <string>

namespace modhost {

// Invalid UTF-8 sequences are replaced by U+FFFD.
std::string jsonString(const std::string& text);
std::string xmlEscaped(const std::string& text);
std::string validUtf8(const std::string& text);

// For messages on a terminal: control characters and bytes that are not
// UTF-8 as \xNN.
std::string printable(const std::string& text);

} // namespace modhost
