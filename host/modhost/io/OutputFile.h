// A file modhost writes its results to, or standard output for "-". Every
// write, flush and close is checked: output that did not reach its file
// throws OutputError with the path and the system's reason, so a full disk
// or a closed pipe never passes for success.
//
// A regular file is written whole or not at all: the bytes go to a
// temporary file beside it, which commit() puts in place once the command
// has checked all it wrote. Until then the earlier file stays as it was; an
// OutputFile destroyed uncommitted, an error, a fault, a hang and a signal
// modhost catches (removeTemporaryOutputs) take the temporary file away.
// What no process can catch (SIGKILL, TerminateProcess) leaves nothing
// either where the system allows: on Linux the temporary file has no name
// until commit() links it in (O_TMPFILE), on Windows it is marked for
// deletion until then, so that the system removes it with the last handle.
// Where that is refused, and for the moment between naming and renaming, its
// name is ".NAME.modhost-PID-N.tmp" on Linux, "NAME.modhost-PID-N.tmp" on
// Windows, and the next OutputFile for the same target removes those of
// processes that no longer run. What is not a regular file (a device, a
// pipe, a terminal) is written directly. The path is resolved against the directory modhost started
// in (FilePaths.h), and a file protectFromOutputs names is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace modhost {

class OutputFile {
public:
    // Creates the temporary file beside `path` (or opens a device or pipe;
    // "-" is standard output). Throws OutputError when it cannot, UsageError
    // when `path` names a protected file.
    explicit OutputFile(const std::string& path);
    // An uncommitted file goes; the earlier one stays.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* bytes, size_t count);
    void write(const std::string& text) { write(text.data(), text.size()); }
    // A temporary file can be written again at `offset` (a header that is
    // known only at the end); standard output, a device or a pipe cannot.
    bool rewritable() const { return kind != Kind::Direct; }
    void writeAt(uint64_t offset, const void* bytes, size_t count);
    // Flushes, syncs and closes, throwing OutputError when anything was lost
    // (standard output is flushed and left open). The file is complete but
    // not yet in place.
    void finish();
    // Puts the finished file in place of the earlier one.
    void commit();
    // finish() and commit().
    void close()
    {
        finish();
        commit();
    }

    const std::string& path() const { return name; }

private:
    [[noreturn]] void fail(int error);
    void discard();
    // The moments of a Vanishing file: a second descriptor kept across
    // finish(), and the file made permanent beside the target in commit().
    void keepOpen();
    void makePermanent();
    void closeKeeper();
    bool stillUnnamed() const;

    std::string name; // as given, for messages
    std::string target; // where it goes, absolute
    // How it is written: directly (standard output, a device, a pipe), to a
    // temporary file beside the target, or to one that the system removes
    // should modhost end before commit().
    enum class Kind { Direct, Named, Vanishing };
    Kind kind = Kind::Direct;
    std::string temporary; // beside it, while it has a name there
    FILE* file = nullptr;
    // A second descriptor (handle) of the temporary file, which keeps it
    // from the system's removal from finish() to commit(); -1 (null) when
    // there is none.
    intptr_t keeper = -1;
    // What its descriptor was at the start, to tell whether a module closed
    // it or put another file in its place.
    bool identityKnown = false;
    uint64_t device = 0;
    uint64_t fileIndex = 0;
    bool finished = false;
    bool toStandardOutput = false;
    std::string failure; // the first failed write's message
};

// A file no output may overwrite, whatever path names it (another path, a
// hard link): `what` says what it is in the refusal ("the library").
void protectFromOutputs(const std::string& path, const std::string& what);

// Removes every temporary output file of modhost's own process, and the
// paths held below. Safe in a signal handler; a forked child that inherited
// the list leaves it alone.
void removeTemporaryOutputs();

// A file or folder modhost makes on the way to an output (lv2's bundle under
// its temporary name), removed with the temporary outputs until released: a
// folder with all it holds.
void holdTemporaryPath(const std::string& path, bool folder);
void releaseTemporaryPath(const std::string& path);

// Where modhost's own standard output goes (reports, CSV, help). Until
// separateModuleOutput it is stdout itself.
FILE* reportStream();
// Where modhost's messages go: standard error, through a descriptor of its own
// once separateModuleOutput has run.
FILE* messageStream();
// The same as a descriptor (Linux) or handle (Windows), for fault handlers.
intptr_t messageChannel();

// Before a module is loaded: modhost's standard output and standard error
// get descriptors of their own, away from 0 to 2 and closed in programs it
// starts, and from now on whatever the module prints on standard output goes
// to standard error. A module that closes or replaces descriptors 1 and 2
// moves none of modhost's own output.
void separateModuleOutput();

// Flushes modhost's standard output, throwing OutputError when anything
// written to it was lost or its descriptor is no longer the one it was.
void finishStandardOutput();

// Before anything else: descriptors 0 to 2 that are closed are opened on
// the null device, so that no file modhost opens takes their place.
void fillStandardDescriptors();

} // namespace modhost
