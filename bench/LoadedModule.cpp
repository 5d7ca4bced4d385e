#include "LoadedModule.h"

#include "module/TempoDelayModule.h"

namespace sepbench {

sephost::ModuleLibrary& loadedModule()
{
    static sephost::ModuleLibrary library;
    if (!library.loaded() && library.error().empty())
        library.load(sephost::executableDirectory() + "Module.sep");
    return library;
}

std::unique_ptr<HostedModule> hostModule(benchmark::State& state)
{
    sephost::ModuleLibrary& library = loadedModule();
    if (!library.loaded()) {
        state.SkipWithError(library.error().c_str());
        return nullptr;
    }
    auto hosted = std::make_unique<HostedModule>();
    hosted->host = std::make_unique<sephost::HostInstance>(library.main());
    if (!hosted->host->created()) {
        state.SkipWithError("main gave no descriptor");
        return nullptr;
    }
    hosted->tempos = tempoBlock(TempoShape::Varying);
    hosted->delays = zeroBlock();
    sephost::HostInstance& host = *hosted->host;
    host.open();
    host.setBlockSize(BlockFrames);
    host.connectStream(sep::TempoDelayModule::BpmPin, hosted->tempos->data());
    host.connectStream(sep::TempoDelayModule::DelayTimePin, hosted->delays->data());
    return hosted;
}

} // namespace sepbench
