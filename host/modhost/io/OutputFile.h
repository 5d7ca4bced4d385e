// A file modhost writes its results to, or standard output for "-". Every
// write, flush and close is checked: output that did not reach its file
// throws OutputError with the path and the system's reason, so a full disk
// or a closed pipe never passes for success.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace modhost {

class OutputFile {
public:
    // Creates (or truncates) `path`; "-" is standard output.
    explicit OutputFile(const std::string& path);
    // Closes without checking; call close() to learn whether all was written.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* bytes, size_t count);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // Flushes and closes (standard output is flushed and left open).
    void close();

    const std::string& path() const { return name; }

private:
    [[noreturn]] void fail(int error) const;

    std::string name;
    FILE* file = nullptr;
};

// Where modhost's own standard output goes (reports, CSV, help). Until
// separateModuleOutput it is stdout itself.
FILE* reportStream();

// Before a module is loaded: from now on whatever the module prints on
// standard output goes to standard error, and only modhost's own output
// (through reportStream) reaches standard output.
void separateModuleOutput();

// Flushes modhost's standard output, throwing OutputError when anything
// written to it was lost.
void finishStandardOutput();

} // namespace modhost
