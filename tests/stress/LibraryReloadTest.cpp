// A host may load and unload the module library many times in one session
// (opening a project, closing it, opening another). Each load must give back
// everything it took: the library carries its own C++ runtime, and a runtime
// that sets storage aside at load time and never releases it leaks once per
// load, which no instance-level check can see.
#include "support/TempoInstance.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <string>

namespace {

constexpr int LoaderSettlingCycles = 16;
constexpr int ReloadCycles = 32;

// Loads the library, runs one instance through open, a block and close, and
// unloads it again.
void loadUseAndUnload(const std::string& path)
{
    sephost::ModuleLibrary library;
    ASSERT_TRUE(library.load(path)) << library.error();
    {
        sephost::HostInstance instance(library.main());
        ASSERT_TRUE(instance.created());
        instance.open();
        float tempos[8] = {120.0f, 120.0f, 120.0f, 120.0f, 60.0f, 60.0f, 60.0f, 60.0f};
        float delays[8] = {};
        ASSERT_TRUE(instance.connectStream(septest::Tempo::BpmPin, tempos));
        ASSERT_TRUE(instance.connectStream(septest::Tempo::DelayTimePin, delays));
        instance.process(0, 8);
    }
    library.unload();
}

// The heap the allocator has handed out and not yet had back. Tools that
// replace the allocator (sanitizers, memcheck) report 0 here and find such a
// leak themselves at exit.
size_t heapInUse() { return mallinfo2().uordblks; }

TEST(LibraryReload, LoadingAndUnloadingKeepsNoStorage)
{
    const std::string path = sephost::executableDirectory() + "Module.sep";
    // The dynamic loader's own bookkeeping grows over the first few loads of
    // a library and then stays put.
    for (int cycle = 0; cycle < LoaderSettlingCycles; ++cycle)
        loadUseAndUnload(path);
    const size_t before = heapInUse();
    for (int cycle = 0; cycle < ReloadCycles; ++cycle)
        loadUseAndUnload(path);
    const size_t after = heapInUse();
    // Even a small pool kept per load adds up to many kilobytes over the cycles.
    EXPECT_LT(after, before + 1024)
        << "heap grew by " << (after - before) << " bytes over " << ReloadCycles << " loads";
}

} // namespace
