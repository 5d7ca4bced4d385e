// Counts the calls a loaded library makes to functions it imports, by
// pointing the library's own import entries (its GOT slots on Linux, its
// import address table on Windows) at small counting thunks that jump on to
// the function the entry held. Only the library's calls pass through them:
// the host's own calls to the same functions use the host's import entries
// and are never counted. The thunks forward every argument and register
// untouched, so a function of any signature or calling convention works.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

class ImportRedirection {
public:
    // Which imported names to count.
    using Selector = bool (*)(const std::string& name);

    ImportRedirection() = default;
    // Puts every redirected entry back as it was.
    ~ImportRedirection();
    ImportRedirection(const ImportRedirection&) = delete;
    ImportRedirection& operator=(const ImportRedirection&) = delete;

    // Redirects the imports that `select` picks of the library holding
    // `address` (its main, say). False, with `why` set, when the library's
    // import entries cannot be found or changed; nothing is redirected then.
    bool redirect(const void* address, Selector select, std::string& why);

    // Points every import entry of the library holding `address` that
    // imports one of `names` at the function of the same index, no thunk in
    // between. False, with `why` set, when the entries cannot be found or
    // changed.
    bool replace(const void* address, const char* const* names, void* const* functions,
        size_t count, std::string& why);

    // What the first entry importing `name` held before it was redirected or
    // replaced: the function the library's calls reach without modhost;
    // null when no entry of that name was redirected.
    void* original(const std::string& name) const;

    // The redirected names, one each however many entries import it.
    const std::vector<std::string>& names() const { return importNames; }
    // Calls so far through each name's entries, in the order of names().
    std::vector<uint32_t> counts() const;

private:
    struct Slot {
        std::string name;
        void** entry;
        void* original;
        bool readOnly; // read-only again once written
    };

    void restore();

    std::vector<std::string> importNames;
    std::vector<Slot> slots;
    void* code = nullptr; // the thunks, executable
    size_t codeSize = 0;
    uint32_t* data = nullptr; // per name: its count, then its target
    size_t dataSize = 0;
};

// A user's name for an import: C++ names demangled, others as they are.
std::string readableImportName(const std::string& name);

} // namespace modhost
