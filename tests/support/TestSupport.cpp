#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace septest {

sephost::ModuleLibrary& moduleLibrary()
{
    static std::unique_ptr<sephost::ModuleLibrary> library;
    if (!library) {
        library = std::make_unique<sephost::ModuleLibrary>();
        const std::string path = sephost::executableDirectory() + "Module.sep";
        if (!library->load(path))
            ADD_FAILURE() << library->error();
    }
    return *library;
}

} // namespace septest
