// Whether modhost's reports would pass a strict parser: JSON by RFC 8259
// (one value, UTF-8 text, no raw control characters) and XML text that is
// UTF-8 with no character XML 1.0 forbids and no unescaped markup inside
// attribute values. Used on reports about modules that say odd things.
#pragma once

#include <string>

namespace septest {

// Empty when `text` is exactly one JSON value (and white space); else why not.
std::string jsonProblem(const std::string& text);

// Empty when `text` is UTF-8 without the control characters XML forbids and
// every '&' starts an entity; else why not.
std::string xmlTextProblem(const std::string& text);

} // namespace septest
