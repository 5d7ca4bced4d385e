// The bridge's shell: the LV2 plug-in a 64-bit host loads from a bundle that
// `modhost lv2` wrote. It hosts nothing itself: at instantiate it starts the
// bundle's 32-bit helper (under Wine for a Windows library) and from then on
// hands it every block through the shared channel, waiting for the answer as
// for any plug-in's processing.
//
// run() is meant for the host's audio thread: it allocates nothing, takes no
// lock and makes no system call but the futex wake-up and wait, except once,
// when it finds the helper gone or hung: then it ends the helper, logs through
// the host's log feature and outputs silence from then on, never waiting
// again.
#include "channel/BridgeChannel.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace sepbridge;

// How long run() waits for an answer before it declares the helper hung,
// unless SEP_BRIDGE_TIMEOUT_MS says otherwise; and how long instantiate
// waits for the helper to open the module (Wine's first start is slow).
constexpr long DefaultTimeoutMs = 1000;
constexpr long StartTimeoutMs = 60000;
// The block size announced to the module when the host gives none.
constexpr uint32_t DefaultBlockSize = 1024;

enum class PortKind { StreamIn, StreamOut, Control, Events };

struct Port {
    PortKind kind;
    int32_t pin; // -1 for the events port
    uint32_t slot; // stream ports: the channel's stream slot
};

long monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now); // served by the vDSO, no system call
    return now.tv_sec * 1000000000L + now.tv_nsec;
}

void futexWake(uint32_t* word) { syscall(SYS_futex, word, FutexWake, 1, nullptr, nullptr, 0); }

void futexWait(uint32_t* word, uint32_t seen, long nanoseconds)
{
    const timespec timeout{nanoseconds / 1000000000L, nanoseconds % 1000000000L};
    syscall(SYS_futex, word, FutexWait, seen, &timeout, nullptr, 0);
}

class Bridge {
public:
    Bridge(double rate, const std::string& bundle, const LV2_Feature* const* features);
    ~Bridge();

    void connect(uint32_t port, void* data);
    void run(uint32_t frames);

private:
    bool readPorts(const std::string& path);
    bool startHelper(const std::string& bundle, double rate);
    void logError(const char* format, ...);
    void fault(const char* what);
    void collectEvents(uint32_t begin, uint32_t frames, uint32_t total);
    bool heldInputsUnchanged(uint32_t begin, uint32_t frames) const;
    bool roundTrip(uint32_t begin, uint32_t frames);
    void holdOutputs(uint32_t begin, uint32_t frames);
    void silence(uint32_t begin, uint32_t frames);

    LV2_Log_Log* log = nullptr;
    LV2_URID errorType = 0;
    LV2_URID vectorType = 0;
    LV2_URID intType = 0;
    uint32_t blockSize = DefaultBlockSize;
    long timeoutNanoseconds = DefaultTimeoutMs * 1000000L;

    std::vector<Port> ports;
    std::vector<void*> connections; // by port index
    std::vector<uint32_t> inputPorts; // port indices of the stream inputs
    std::vector<uint32_t> outputPorts; // and of the stream outputs
    std::vector<uint32_t> controlPorts;
    std::vector<float> sentControl; // by control: the value last sent; NaN before the first
    uint32_t eventsPort = UINT32_MAX;

    void* mapping = nullptr;
    ChannelHeader* header = nullptr;
    std::string channelPath;
    pid_t helper = -1;
    int lifeline = -1; // the write end of the helper's standard input

    // Set by run() when the helper is gone; from then on only silence.
    bool failed = false;
    bool logged = false;
    uint64_t silentBlocks = 0;

    // While the module sleeps: the last input and output samples, and the
    // frames held since it fell asleep.
    bool sleeping = false;
    std::vector<float> heldInput;
    std::vector<float> heldOutput;
    uint32_t heldFrames = 0;

    // Pin updates waiting for the block they fall in, in frame order.
    std::vector<PinUpdateEvent> pending;
    uint32_t pendingCount = 0;
};

Bridge::Bridge(double rate, const std::string& bundle, const LV2_Feature* const* features)
{
    LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
        if (std::strcmp((*feature)->URI, LV2_URID__map) == 0)
            map = static_cast<LV2_URID_Map*>((*feature)->data);
        else if (std::strcmp((*feature)->URI, LV2_LOG__log) == 0)
            log = static_cast<LV2_Log_Log*>((*feature)->data);
        else if (std::strcmp((*feature)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*feature)->data);
    }
    if (map != nullptr) {
        errorType = map->map(map->handle, LV2_LOG__Error);
        vectorType = map->map(map->handle, LV2_ATOM__Vector);
        intType = map->map(map->handle, LV2_ATOM__Int);
        const LV2_URID maxBlock = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID atomInt = intType;
        for (const LV2_Options_Option* option = options; option && option->key != 0; ++option) {
            if (option->key == maxBlock && option->type == atomInt && option->value != nullptr) {
                const int32_t frames = *static_cast<const int32_t*>(option->value);
                if (frames > 0)
                    blockSize = static_cast<uint32_t>(frames);
            }
        }
    }
    if (blockSize > MaximumFrames)
        blockSize = MaximumFrames;
    if (const char* text = std::getenv("SEP_BRIDGE_TIMEOUT_MS")) {
        const long milliseconds = std::strtol(text, nullptr, 10);
        if (milliseconds > 0)
            timeoutNanoseconds = milliseconds * 1000000L;
    }
    pending.resize(MaximumEvents);
    if (!readPorts(bundle + "bridge.ports")) {
        logError("sep bridge: %sbridge.ports is missing or not a port table\n", bundle.c_str());
        failed = true;
        return;
    }
    if (inputPorts.size() + outputPorts.size() > MaximumStreams) {
        logError("sep bridge: the module has more than %u streams\n", MaximumStreams);
        failed = true;
        return;
    }
    if (!startHelper(bundle, rate))
        failed = true;
}

bool Bridge::readPorts(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != "sep-bridge-ports 1" || !std::getline(in, line) ||
        line.compare(0, 4, "uri ") != 0)
        return false;
    uint32_t slot = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        int32_t pin = -1;
        words >> kind;
        const uint32_t index = static_cast<uint32_t>(ports.size());
        if (kind == "events") {
            eventsPort = index;
            ports.push_back({PortKind::Events, -1, 0});
            continue;
        }
        if (!(words >> pin) || pin < 0)
            return false;
        if (kind == "stream-in") {
            ports.push_back({PortKind::StreamIn, pin, slot++});
            inputPorts.push_back(index);
        } else if (kind == "stream-out") {
            ports.push_back({PortKind::StreamOut, pin, slot++});
            outputPorts.push_back(index);
        } else if (kind == "control") {
            ports.push_back({PortKind::Control, pin, 0});
            controlPorts.push_back(index);
        } else {
            return false;
        }
    }
    connections.assign(ports.size(), nullptr);
    sentControl.assign(controlPorts.size(), NAN);
    heldInput.assign(inputPorts.size(), 0.0f);
    heldOutput.assign(outputPorts.size(), 0.0f);
    return true;
}

// The Windows path under which Wine's drive Z: shows a Linux path.
std::string winePath(const std::string& path)
{
    std::string out = "Z:";
    for (const char c : path)
        out += c == '/' ? '\\' : c;
    return out;
}

bool Bridge::startHelper(const std::string& bundle, double rate)
{
    static std::atomic<unsigned> instances{0};
    const char* directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    channelPath = std::string(directory) + "/sep-bridge-" + std::to_string(getpid()) + "-" +
        std::to_string(instances++) + "-" + std::to_string(monotonicNanoseconds() % 1000000007L);
    const int file = open(channelPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        logError("sep bridge: cannot create %s: %s\n", channelPath.c_str(), std::strerror(errno));
        return false;
    }
    const bool sized = ftruncate(file, static_cast<off_t>(ChannelBytes)) == 0;
    void* view = sized ? mmap(nullptr, ChannelBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                       : MAP_FAILED;
    close(file);
    if (view == MAP_FAILED) {
        logError("sep bridge: cannot map %s: %s\n", channelPath.c_str(), std::strerror(errno));
        unlink(channelPath.c_str());
        return false;
    }
    mapping = view;
    header = channelHeader(mapping);
    header->magic = ChannelMagic;
    header->version = ChannelVersion;
    header->sampleRate = static_cast<float>(rate);
    header->blockSize = blockSize;
    header->streamCount = static_cast<uint32_t>(inputPorts.size() + outputPorts.size());
    for (const Port& port : ports) {
        if (port.kind == PortKind::StreamIn || port.kind == PortKind::StreamOut)
            header->streamPin[port.slot] = port.pin;
    }

    // The library's first bytes tell a Linux library ("\x7fELF") from a
    // Windows one ("MZ"), whose helper runs under Wine.
    const std::string library = bundle + "Module.sep";
    char magic[2] = {0, 0};
    std::ifstream(library, std::ios::binary).read(magic, 2);
    const bool windows = magic[0] == 'M' && magic[1] == 'Z';
    const std::string parent = std::to_string(getpid());
    std::vector<std::string> words;
    if (windows)
        words = {"wine", bundle + "sep-bridge-helper.exe", winePath(channelPath), winePath(library),
            parent};
    else
        words = {bundle + "sep-bridge-helper", channelPath, library, parent};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        logError("sep bridge: cannot make a pipe: %s\n", std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    const int spawned = posix_spawnp(&helper, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[0]);
    lifeline = pipeEnds[1];
    if (spawned != 0) {
        helper = -1;
        logError("sep bridge: cannot start %s: %s\n", argv[0], std::strerror(spawned));
        unlink(channelPath.c_str());
        return false;
    }

    const long deadline = monotonicNanoseconds() + StartTimeoutMs * 1000000L;
    uint32_t state = HelperStarting;
    while ((state = loadWord(&header->helperState)) == HelperStarting) {
        int status;
        if (waitpid(helper, &status, WNOHANG) == helper) {
            helper = -1;
            break;
        }
        const long left = deadline - monotonicNanoseconds();
        if (left <= 0)
            break;
        futexWait(&header->answer, 0, left < 100000000L ? left : 100000000L);
    }
    unlink(channelPath.c_str());
    if (state != HelperReady) {
        logError("sep bridge: the helper did not open %s (%s)\n", library.c_str(),
            state == HelperFailed ? "it cannot host that module" : "it ended or did not answer");
        return false;
    }
    return true;
}

Bridge::~Bridge()
{
    if (helper > 0) {
        if (!failed) {
            header->command = CommandQuit;
            storeWord(&header->request, header->request + 1);
            futexWake(&header->request);
        }
        // A helper that has not ended after a second is ended.
        int status;
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(helper, &status, WNOHANG) == helper;
            if (!ended)
                usleep(10000);
        }
        if (!ended) {
            kill(helper, SIGKILL);
            waitpid(helper, &status, 0);
        }
    }
    if (lifeline >= 0)
        close(lifeline);
    if (mapping != nullptr)
        munmap(mapping, ChannelBytes);
    if (silentBlocks > 0)
        logError("sep bridge: %llu blocks were silence after the helper failed\n",
            static_cast<unsigned long long>(silentBlocks));
}

void Bridge::logError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (log != nullptr)
        log->vprintf(log->handle, errorType, format, arguments);
    else
        std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

// The one time run() leaves its rules: the helper is ended, so that a hung
// one does not spin on, and the host's log hears of it.
void Bridge::fault(const char* what)
{
    failed = true;
    if (helper > 0)
        kill(helper, SIGKILL);
    if (!logged) {
        logged = true;
        logError("sep bridge: the helper %s; the plug-in outputs silence from now on\n", what);
    }
}

void Bridge::connect(uint32_t port, void* data)
{
    if (port < connections.size())
        connections[port] = data;
}

// The updates of the block [begin, begin + frames) of a run of `total`
// frames: control ports whose value changed since the last run, at the
// run's first frame; the atom port's updates at their own frames, those
// outside the run clamped to its first or last frame.
void Bridge::collectEvents(uint32_t begin, uint32_t frames, uint32_t total)
{
    pendingCount = 0;
    for (size_t i = 0; i < controlPorts.size() && begin == 0; ++i) {
        const float* value = static_cast<const float*>(connections[controlPorts[i]]);
        if (value == nullptr || *value == sentControl[i] || pendingCount == MaximumEvents)
            continue;
        sentControl[i] = *value;
        pending[pendingCount++] = {
            0, ports[controlPorts[i]].pin, StatusSteady, static_cast<int32_t>(std::lrint(*value))};
    }
    const auto* sequence = eventsPort < connections.size()
        ? static_cast<const LV2_Atom_Sequence*>(connections[eventsPort])
        : nullptr;
    if (sequence == nullptr || vectorType == 0)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        const int64_t time = event->time.frames;
        const uint32_t frame = time < 0 ? 0
            : time >= total             ? total - 1
                                        : static_cast<uint32_t>(time);
        if (frame < begin || frame >= begin + frames || event->body.type != vectorType ||
            pendingCount == MaximumEvents)
            continue;
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(&event->body);
        if (vector->body.child_type != intType || vector->body.child_size != sizeof(int32_t))
            continue;
        const uint32_t count = (vector->atom.size - sizeof(LV2_Atom_Vector_Body)) / sizeof(int32_t);
        if (count < 2)
            continue;
        const auto* values = reinterpret_cast<const int32_t*>(vector + 1);
        pending[pendingCount++] = {
            frame - begin, values[0], count > 2 ? values[2] : StatusOneShot, values[1]};
    }
}

bool Bridge::heldInputsUnchanged(uint32_t begin, uint32_t frames) const
{
    for (size_t i = 0; i < inputPorts.size(); ++i) {
        const float* samples = static_cast<const float*>(connections[inputPorts[i]]);
        if (samples == nullptr)
            continue;
        for (uint32_t frame = begin; frame < begin + frames; ++frame) {
            if (std::memcmp(&samples[frame], &heldInput[i], sizeof(float)) != 0)
                return false;
        }
    }
    return true;
}

void Bridge::holdOutputs(uint32_t begin, uint32_t frames)
{
    for (size_t i = 0; i < outputPorts.size(); ++i) {
        float* samples = static_cast<float*>(connections[outputPorts[i]]);
        if (samples == nullptr)
            continue;
        for (uint32_t frame = begin; frame < begin + frames; ++frame)
            samples[frame] = heldOutput[i];
    }
}

void Bridge::silence(uint32_t begin, uint32_t frames)
{
    for (const uint32_t port : outputPorts) {
        if (float* samples = static_cast<float*>(connections[port]))
            std::memset(samples + begin, 0, sizeof(float) * frames);
    }
}

// One block through the helper: [begin, begin + frames) of the host's
// buffers, with the pending updates. False when the helper failed.
bool Bridge::roundTrip(uint32_t begin, uint32_t frames)
{
    for (const uint32_t port : inputPorts) {
        float* slot = streamSlot(mapping, ports[port].slot);
        if (const float* samples = static_cast<const float*>(connections[port]))
            std::memcpy(slot, samples + begin, sizeof(float) * frames);
        else
            std::memset(slot, 0, sizeof(float) * frames);
    }
    std::memcpy(header->events, pending.data(), sizeof(PinUpdateEvent) * pendingCount);
    header->eventCount = pendingCount;
    header->command = CommandProcess;
    header->frames = frames;
    header->heldFrames = heldFrames;
    const uint32_t request = header->request + 1;
    storeWord(&header->request, request);
    futexWake(&header->request);

    const long deadline = monotonicNanoseconds() + timeoutNanoseconds;
    for (;;) {
        const uint32_t answer = loadWord(&header->answer);
        if (answer == request)
            break;
        if (loadWord(&header->helperState) != HelperReady) {
            fault("crashed");
            return false;
        }
        const long left = deadline - monotonicNanoseconds();
        if (left <= 0) {
            fault("did not answer in time");
            return false;
        }
        futexWait(&header->answer, answer, left);
    }

    sleeping = loadWord(&header->sleeping) != 0;
    heldFrames = 0;
    for (size_t i = 0; i < outputPorts.size(); ++i) {
        const float* slot = streamSlot(mapping, ports[outputPorts[i]].slot);
        if (float* samples = static_cast<float*>(connections[outputPorts[i]]))
            std::memcpy(samples + begin, slot, sizeof(float) * frames);
        heldOutput[i] = slot[frames - 1];
    }
    for (size_t i = 0; i < inputPorts.size(); ++i)
        heldInput[i] = streamSlot(mapping, ports[inputPorts[i]].slot)[frames - 1];
    return true;
}

void Bridge::run(uint32_t frames)
{
    for (uint32_t begin = 0; begin < frames;) {
        const uint32_t count = frames - begin < blockSize ? frames - begin : blockSize;
        if (failed) {
            silence(begin, frames - begin);
            ++silentBlocks;
            return;
        }
        collectEvents(begin, count, frames);
        if (sleeping && pendingCount == 0 && heldInputsUnchanged(begin, count)) {
            holdOutputs(begin, count);
            heldFrames += count;
        } else if (!roundTrip(begin, count)) {
            continue;
        }
        begin += count;
    }
}

// The LV2 entries, in the order a host calls them.

LV2_Handle instantiate(
    const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    std::string path(bundle != nullptr ? bundle : "");
    if (!path.empty() && path.back() != '/')
        path += '/';
    return new Bridge(rate, path, features);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    static_cast<Bridge*>(instance)->connect(port, data);
}

void activate(LV2_Handle) { }

void run(LV2_Handle instance, uint32_t frames) { static_cast<Bridge*>(instance)->run(frames); }

void deactivate(LV2_Handle) { }

void cleanup(LV2_Handle instance) { delete static_cast<Bridge*>(instance); }

const void* extensionData(const char*) { return nullptr; }

} // namespace

// The plug-in's URI, from the port table of the bundle this copy of the
// shell was loaded from: every bundle holds a copy of its own.
const char* bundleUri()
{
    static const std::string uri = [] {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&bundleUri), &info) == 0 || info.dli_fname == nullptr)
            return std::string();
        std::string path(info.dli_fname);
        path = path.substr(0, path.find_last_of('/') + 1) + "bridge.ports";
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        return line.compare(0, 4, "uri ") == 0 ? line.substr(4) : std::string();
    }();
    return uri.c_str();
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    static const LV2_Descriptor descriptor = {
        bundleUri(), instantiate, connectPort, activate, run, deactivate, cleanup, extensionData};
    return index == 0 && descriptor.URI[0] != '\0' ? &descriptor : nullptr;
}
