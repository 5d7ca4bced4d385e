// Numbers read from text, for every host that reads them (pin defaults and
// choices, command lines, signal files): each reads the whole string or
// nothing, and none throws.
#pragma once

#include <cstdint>
#include <string>

namespace sephost {

// A decimal integer that fits 32 bits, read as strtoll reads base 10
// (leading white space and a sign allowed; no octal, no hex: "010" is ten).
bool tryParseInt32(const std::string& text, int32_t& value);

// Digits with an optional sign, nothing else: no spaces, no base prefixes.
// False also when the number does not fit a long long.
bool tryParseDecimal(const std::string& text, long long& value);

// A float as strtof reads it, NaN and infinities included.
bool tryParseFloat(const std::string& text, float& value);

} // namespace sephost
