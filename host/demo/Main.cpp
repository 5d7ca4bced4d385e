// demo: shows a module library the way a host sees it, through its one export.
//
//   demo <path to Module.sep>
//
// Exits 0 after printing every section, 1 when the library cannot be loaded,
// exports no main or main gives no instance, 64 on a wrong command line.
#include "Sections.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path to Module.sep>\n", argc > 0 ? argv[0] : "demo");
        return 64;
    }
    sephost::ModuleLibrary library;
    if (!library.load(argv[1])) {
        std::fprintf(stderr, "demo: %s\n", library.error().c_str());
        return 1;
    }
    std::printf("Module library %s\n\n", library.path().c_str());
    if (!sepdemo::printDescription(library.main())) {
        std::fprintf(stderr, "demo: main of %s gave no module descriptor\n", argv[1]);
        return 1;
    }
    sepdemo::printDelayTable(library.main());
    sepdemo::printSession(library.main());
    return 0;
}
