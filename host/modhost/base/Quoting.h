// Every way modhost quotes and escapes a text it writes, so that a text of
// any bytes (a path, a module's name, a finding) cannot end the line, the
// field, the string or the word it stands in, and reads back as it was
// where something reads it back. One table per form says which bytes are
// escaped and how; the reports, the session file, the child's result lines
// and the commands printed for a user all quote here.
#pragma once

#include <string>

namespace modhost {

// A text in double quotes as a session file and a trace write it: '"' and
// '\' after a '\', a line feed as "\n", every other byte outside printable
// ASCII as "\xNN". "\"a \\\"b\\\"\\n\""
std::string quoteText(const std::string& text);

// A JSON string of any bytes: invalid UTF-8 is replaced by U+FFFD, then
// '"', '\', line feed, tab and carriage return are escaped by letter and
// the other control characters as "\u00NN".
std::string jsonString(const std::string& text);
// Text for XML content and attributes: invalid UTF-8 replaced by U+FFFD,
// '&', '<', '>' and '"' as entities, the control characters XML cannot
// hold (all but line feed, tab and carriage return) as spaces.
std::string xmlEscaped(const std::string& text);
// The text with every byte that is not part of a well-formed UTF-8
// sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);
// For messages on a terminal: control characters and bytes that are not
// UTF-8 as \xNN; every other byte as it is.
std::string printable(const std::string& text);

// A text as one field of a line of tab-separated fields: '\', line feed and
// tab after a '\' ("\\", "\n", "\t"); every other byte as it is.
// unescapedField reads it back ('\' and any other byte gives that byte).
std::string escapedField(const std::string& text);
std::string unescapedField(const std::string& text);

// `word` quoted for the shell a command is typed into: a POSIX shell, or on
// Windows the command prompt. posixQuoted is for a POSIX shell wherever
// modhost runs (under Wine, the user's shell is one); both leave a word
// that needs no quotes as it is. singleQuoted always quotes, for a POSIX
// shell: 'it'\''s'.
std::string shellQuoted(const std::string& word);
std::string posixQuoted(const std::string& word);
std::string singleQuoted(const std::string& word);

// `word` as one argument of a Windows command line, in double quotes, read
// back as it was by the C runtime's parser: a '"' as "\"", and the
// backslashes before a '"' or the closing quote doubled, so that a path
// ending in '\' does not swallow the arguments after it.
std::string windowsArgument(const std::string& word);

} // namespace modhost
