// Just enough JSON and XML writing for modhost's reports: quoted, escaped
// strings. Every report is assembled as text; nothing here parses.
#pragma once

#include <string>

namespace modhost {

std::string jsonString(const std::string& text);
std::string xmlEscaped(const std::string& text);

} // namespace modhost
