// Paths as modhost uses them whatever a module does to the process: the
// directory modhost started in is remembered before any library loads, and
// every relative path is read against it, so that a module that changes the
// current directory moves none of modhost's inputs or outputs. And what a
// path names, told apart by the file itself (device and inode on Linux,
// volume and file index on Windows), so that another path or a hard link to
// the same file is recognised.
#pragma once

#include <cstdint>
#include <string>

namespace modhost {

// Once, at start, before anything could change the current directory.
void rememberStartDirectory();

// `path` if it is absolute, else the start directory joined with it ("-"
// stays "-"). The text is not tidied: "a/../b" stays as it is.
std::string absolutePath(const std::string& path);

// The folder a path lies in (absolute) and its last component.
std::string folderOf(const std::string& absolute);
std::string lastComponent(const std::string& path);

struct FileIdentity {
    bool exists = false;
    bool regular = false; // a regular file (not a device, pipe or folder)
    bool folder = false;
    uint64_t device = 0;
    uint64_t file = 0;
};

// What `path` names now, following symbolic links.
FileIdentity identityOf(const std::string& path);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

} // namespace modhost
