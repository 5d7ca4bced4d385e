// The library as a host's loader sees it, read from its file: it exports
// exactly one function, main, by name (a Windows library's export table
// names it "Module.sep"), and needs at load nothing beyond the system's own
// libraries (the C library's on Linux, the system DLLs on Windows), so that
// it loads on any machine of its system without a runtime beside it.
#include "checks/Checks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace modhost {
namespace {

// A module library is small; a file larger than this is not read whole.
constexpr size_t LargestFile = 256u << 20;

class Bytes {
public:
    explicit Bytes(std::vector<unsigned char> data)
        : data(std::move(data))
    {
    }
    size_t size() const { return data.size(); }
    bool has(size_t offset, size_t length) const
    {
        return offset <= data.size() && length <= data.size() - offset;
    }
    uint32_t u32(size_t offset) const { return has(offset, 4) ? read<uint32_t>(offset) : 0; }
    uint16_t u16(size_t offset) const { return has(offset, 2) ? read<uint16_t>(offset) : 0; }
    unsigned char u8(size_t offset) const { return has(offset, 1) ? data[offset] : 0; }
    // A zero-terminated text at `offset`, ending inside the file.
    bool text(size_t offset, std::string& out) const
    {
        if (offset >= data.size())
            return false;
        const auto* start = data.data() + offset;
        const void* end = std::memchr(start, 0, data.size() - offset);
        if (end == nullptr)
            return false;
        out.assign(reinterpret_cast<const char*>(start), static_cast<const char*>(end));
        return true;
    }

private:
    template <typename T> T read(size_t offset) const
    {
        T value;
        std::memcpy(&value, data.data() + offset, sizeof value);
        return value; // both targets are little-endian, as the files are
    }
    std::vector<unsigned char> data;
};

struct LoaderView {
    std::vector<std::string> exports;
    std::vector<std::string> needed;
    bool hasLibraryName = false;
    std::string libraryName; // a PE export table's
    std::string problem; // the file could not be read as its format
};

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ---- ELF (32-bit, the Linux target) ----

constexpr uint32_t SectionDynamicSymbols = 11;
constexpr uint32_t SectionDynamic = 6;
constexpr int32_t TagNeeded = 1;

void readElf(const Bytes& file, LoaderView& view)
{
    if (file.u8(4) != 1) {
        view.problem = "not a 32-bit ELF file";
        return;
    }
    const uint32_t sections = file.u32(32);
    const uint16_t sectionSize = file.u16(46);
    const uint16_t sectionCount = file.u16(48);
    if (sectionSize < 40 || !file.has(sections, static_cast<size_t>(sectionSize) * sectionCount)) {
        view.problem = "its section headers lie outside the file";
        return;
    }
    auto header = [&](uint32_t index) { return sections + index * sectionSize; };
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t at = header(i);
        const uint32_t type = file.u32(at + 4);
        const uint32_t offset = file.u32(at + 16);
        const uint32_t size = file.u32(at + 20);
        const uint32_t link = file.u32(at + 24);
        if (link >= sectionCount || !file.has(offset, size))
            continue;
        const uint32_t strings = file.u32(header(link) + 16);
        if (type == SectionDynamicSymbols) {
            for (uint32_t symbol = offset + 16; symbol + 16 <= offset + size; symbol += 16) {
                const uint16_t section = file.u16(symbol + 14);
                const unsigned char binding = file.u8(symbol + 12) >> 4;
                const unsigned char visibility = file.u8(symbol + 13) & 3;
                // Defined, global or weak, seen from outside (default or
                // protected visibility).
                if (section == 0 || (binding != 1 && binding != 2) ||
                    (visibility != 0 && visibility != 3))
                    continue;
                std::string name;
                if (file.text(strings + file.u32(symbol), name) && !name.empty())
                    view.exports.push_back(name);
            }
        } else if (type == SectionDynamic) {
            for (uint32_t entry = offset; entry + 8 <= offset + size; entry += 8) {
                const int32_t tag = static_cast<int32_t>(file.u32(entry));
                if (tag == 0)
                    break;
                std::string name;
                if (tag == TagNeeded && file.text(strings + file.u32(entry + 4), name))
                    view.needed.push_back(name);
            }
        }
    }
}

// The C library's own: what every Linux system of the target has.
bool systemLibraryElf(const std::string& name)
{
    static const char* const system[] = {
        "libc.so.6", "libm.so.6", "ld-linux.so.2", "libdl.so.2", "libpthread.so.0", "librt.so.1"};
    return std::find_if(std::begin(system), std::end(system),
               [&](const char* known) { return name == known; }) != std::end(system);
}

// ---- PE (32-bit, the Windows target) ----

struct PeSection {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;
    uint32_t rawSize;
};

void readPe(const Bytes& file, LoaderView& view)
{
    const uint32_t headers = file.u32(0x3C);
    if (file.u32(headers) != 0x00004550u) {
        view.problem = "no PE signature";
        return;
    }
    const size_t coff = headers + 4;
    const uint16_t sectionCount = file.u16(coff + 2);
    const uint16_t optionalSize = file.u16(coff + 16);
    const size_t optional = coff + 20;
    if (file.u16(optional) != 0x10B) {
        view.problem = "not a 32-bit PE file";
        return;
    }
    std::vector<PeSection> sections;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const size_t at = optional + optionalSize + i * 40u;
        sections.push_back(
            {file.u32(at + 12), file.u32(at + 8), file.u32(at + 20), file.u32(at + 16)});
    }
    // Where an address of the loaded image lies in the file, or 0.
    auto fileOffset = [&](uint32_t rva) -> size_t {
        for (const PeSection& section : sections) {
            const uint32_t extent = std::max(section.virtualSize, section.rawSize);
            if (rva >= section.virtualAddress && rva - section.virtualAddress < extent &&
                rva - section.virtualAddress < section.rawSize)
                return section.rawOffset + (rva - section.virtualAddress);
        }
        return 0;
    };
    const uint32_t directories = file.u32(optional + 92);
    const size_t directory = optional + 96;
    if (directories >= 1 && file.u32(directory) != 0) {
        const size_t exports = fileOffset(file.u32(directory));
        if (exports != 0) {
            view.hasLibraryName = file.text(fileOffset(file.u32(exports + 12)), view.libraryName);
            const uint32_t functions = file.u32(exports + 20);
            const uint32_t names = file.u32(exports + 24);
            const size_t nameTable = fileOffset(file.u32(exports + 32));
            for (uint32_t i = 0; i < names && i < 65536; ++i) {
                std::string name;
                if (file.text(fileOffset(file.u32(nameTable + 4 * i)), name))
                    view.exports.push_back(name);
            }
            // Exports by ordinal alone have no name, and still are exports.
            for (uint32_t i = names; i < functions && i < 65536; ++i)
                view.exports.push_back("(ordinal " + std::to_string(i) + ")");
        }
    }
    // Import and delay-load import directories: the DLLs the loader brings in.
    const struct {
        uint32_t index;
        uint32_t entrySize;
        uint32_t nameOffset;
    } imports[] = {{1, 20, 12}, {13, 32, 4}};
    for (const auto& kind : imports) {
        if (directories <= kind.index || file.u32(directory + 8 * kind.index) == 0)
            continue;
        size_t entry = fileOffset(file.u32(directory + 8 * kind.index));
        for (int i = 0; entry != 0 && i < 4096; ++i, entry += kind.entrySize) {
            const uint32_t nameRva = file.u32(entry + kind.nameOffset);
            if (nameRva == 0)
                break;
            std::string name;
            if (file.text(fileOffset(nameRva), name))
                view.needed.push_back(name);
        }
    }
}

// DLLs that come with Windows itself.
bool systemLibraryPe(const std::string& name)
{
    const std::string dll = lowered(name);
    if (dll.compare(0, 11, "api-ms-win-") == 0 || dll.compare(0, 11, "ext-ms-win-") == 0)
        return true;
    static const char* const system[] = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll",
        "advapi32.dll", "gdi32.dll", "ws2_32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
        "shlwapi.dll", "winmm.dll", "ucrtbase.dll", "bcrypt.dll", "version.dll", "comctl32.dll",
        "comdlg32.dll", "imm32.dll", "rpcrt4.dll", "secur32.dll", "crypt32.dll", "psapi.dll",
        "dbghelp.dll", "setupapi.dll", "uxtheme.dll", "dwmapi.dll", "avrt.dll", "kernelbase.dll"};
    return std::find_if(std::begin(system), std::end(system),
               [&](const char* known) { return dll == known; }) != std::end(system);
}

} // namespace

CheckResult checkBinary(CheckContext& context)
{
    Findings findings;
    std::ifstream in(context.libraryPath, std::ios::binary);
    if (!in)
        return {Verdict::Failed, "the library's file cannot be read again"};
    std::vector<unsigned char> data;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        data.insert(data.end(), chunk, chunk + in.gcount());
        if (data.size() > LargestFile)
            return {Verdict::Failed, "the library's file is larger than 256 MiB"};
    }
    const Bytes file(std::move(data));
    LoaderView view;
    bool pe = false;
    if (file.u32(0) == 0x464C457Fu) {
        readElf(file, view);
    } else if (file.u16(0) == 0x5A4D) {
        pe = true;
        readPe(file, view);
    } else {
        view.problem = "neither an ELF nor a PE file";
    }
    if (!view.problem.empty()) {
        findings.fail("the library's file cannot be read as a loader reads it: " + view.problem);
        return findings.result();
    }
    const bool exportsMain =
        std::find(view.exports.begin(), view.exports.end(), "main") != view.exports.end();
    if (!exportsMain)
        findings.fail("main is not exported by name");
    // Names of the module's own first, the ones a runtime linked in brings
    // (reserved names, starting with '_') after them.
    std::vector<std::string> others;
    for (const std::string& name : view.exports) {
        if (name != "main")
            others.push_back(name);
    }
    std::stable_partition(
        others.begin(), others.end(), [](const std::string& name) { return name[0] != '_'; });
    if (!others.empty()) {
        std::string named;
        for (size_t i = 0; i < others.size() && i < 4; ++i)
            named += (i == 0 ? "" : ", ") + others[i];
        findings.fail("it exports " + std::to_string(others.size()) + " name(s) besides main, " +
            named + (others.size() > 4 ? ", ..." : "") +
            ": main is the one export (hide the others, or list main alone for the linker)");
    }
    if (pe && (!view.hasLibraryName || view.libraryName != "Module.sep"))
        findings.fail(
            "its export table names the library \"" + view.libraryName + "\", not \"Module.sep\"");
    for (const std::string& name : view.needed) {
        if (!(pe ? systemLibraryPe(name) : systemLibraryElf(name)))
            findings.fail("it needs " + name + " at load, which is not one of the system's own " +
                (pe ? "DLLs" : "C library's libraries") +
                ": link it in, or do without it, so that the library loads on its own");
    }
    std::string needed;
    for (const std::string& name : view.needed)
        needed += (needed.empty() ? "" : ", ") + name;
    findings.note(std::string(pe ? "PE" : "ELF") + " file: exports " +
        std::to_string(view.exports.size()) + " name(s); needs " +
        (needed.empty() ? std::string("nothing") : needed));
    return findings.result();
}

} // namespace modhost
