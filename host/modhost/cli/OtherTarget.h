// A library built for the other target than this modhost: a 32-bit PE DLL
// given to the Linux modhost, an i386 ELF shared object given to
// modhost.exe. Neither loader can load it, and its own error ("invalid ELF
// header", "Bad EXE format") says nothing of the other modhost, so modhost
// looks at the library's first bytes before it loads anything.
//
// The Linux modhost runs a Windows library with modhost.exe under Wine when
// both are at hand: modhost.exe beside it as the tree builds it
// (build/windows-i686/modhost.exe next to build/linux-i386/modhost) or as the
// SDK installs it (PREFIX/windows-i686/bin/modhost.exe next to
// PREFIX/linux-i386/bin/modhost), and wine on PATH. It passes the command line
// through whole and says the exact command it runs. Otherwise modhost says
// which library it is and the command that runs it, and ends with ExitNoInput.
#pragma once

#include <string>
#include <vector>

namespace modhost {

enum class LibraryTarget { Unknown, Linux, Windows };

// By the file's headers: an i386 ELF shared object, a 32-bit PE DLL, or
// neither (a file that cannot be read included).
LibraryTarget libraryTarget(const std::string& path);

// When a word after `command` is a library of the other target: runs the
// command with the other modhost and does not return, or throws InputError
// naming the library, its target and the command that runs it. Returns when
// no word is.
void handOverOtherTarget(const std::string& command, const std::vector<std::string>& words);

} // namespace modhost
