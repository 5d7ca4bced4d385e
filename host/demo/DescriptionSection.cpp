// The host's first look at a module: the descriptor that main returns, then
// what the describe requests answer.
#include "Sections.h"

#include "host/HostInstance.h"
#include "host/ModulePins.h"
#include "host/PinText.h"

#include <sep/abi/Descriptor.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sepdemo {
namespace {

std::string quoted(const char* text)
{
    return text == nullptr ? std::string("(none)") : "\"" + std::string(text) + "\"";
}

void printDescriptor(const sep::ModuleDescriptor* descriptor)
{
    uint32_t words[sizeof(sep::ModuleDescriptor) / 4];
    std::memcpy(words, descriptor, sizeof words);
    const auto* bytes = reinterpret_cast<const unsigned char*>(words);

    std::printf("Descriptor: %u bytes at 0x%08X, inside the instance\n",
        static_cast<unsigned>(sizeof words), reinterpret_cast<uint32_t>(descriptor));
    std::printf("  offset  0  magic           %02X %02X %02X %02X  \"%c%c%c%c\"  (%s)\n", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[0], bytes[1], bytes[2], bytes[3],
        words[0] == sep::DescriptorMagic ? "as expected" : "NOT the expected magic");
    std::printf("  offset  4  dispatch entry  0x%08X\n",
        words[offsetof(sep::ModuleDescriptor, dispatchEntry) / 4]);
    std::printf("  offset 32  instance        0x%08X\n",
        words[offsetof(sep::ModuleDescriptor, instance) / 4]);
    std::printf("  offset 40  fixed word      %d\n",
        static_cast<int32_t>(words[offsetof(sep::ModuleDescriptor, reservedOne) / 4]));
    std::printf("  offset 44  process entry   0x%08X\n",
        words[offsetof(sep::ModuleDescriptor, processEntry) / 4]);

    const size_t named[] = {offsetof(sep::ModuleDescriptor, magic),
        offsetof(sep::ModuleDescriptor, dispatchEntry), offsetof(sep::ModuleDescriptor, instance),
        offsetof(sep::ModuleDescriptor, reservedOne),
        offsetof(sep::ModuleDescriptor, processEntry)};
    size_t others = 0;
    std::string nonZero;
    for (size_t i = 0; i < sizeof words / 4; ++i) {
        bool isNamed = false;
        for (size_t offset : named)
            isNamed = isNamed || offset == 4 * i;
        if (isNamed)
            continue;
        ++others;
        if (words[i] != 0)
            nonZero += " " + std::to_string(4 * i);
    }
    if (nonZero.empty())
        std::printf("  the other %u words are zero\n\n", static_cast<unsigned>(others));
    else
        std::printf("  non-zero reserved words at offsets%s\n\n", nonZero.c_str());
}

void printModuleInfo(sephost::HostInstance& host)
{
    sep::ModuleInfo info{};
    if (!host.describeModule(info)) {
        std::printf("Module: describe request answered 0\n\n");
        return;
    }
    std::printf("Module\n");
    std::printf("  name        %s\n", quoted(info.name).c_str());
    std::printf("  identifier  %s\n", quoted(info.identifier).c_str());
    if (info.aboutText == nullptr) {
        std::printf("  about text  (none)\n\n");
        return;
    }
    const std::string about = info.aboutText;
    std::vector<std::string> lines(1);
    for (char c : about) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    std::printf("  about text  %u characters, %u lines:\n", static_cast<unsigned>(about.size()),
        static_cast<unsigned>(lines.size()));
    for (const std::string& line : lines)
        std::printf("    | %s\n", line.c_str());
    std::printf("\n");
}

void printPins(sephost::HostInstance& host)
{
    const std::vector<sep::PinDescription> pins = sephost::describePins(host);
    std::printf("Pins: %u\n", static_cast<unsigned>(pins.size()));
    for (size_t index = 0; index < pins.size(); ++index) {
        const sep::PinDescription& pin = pins[index];
        std::printf("  %u  %-12s %-7s %s (%d)", static_cast<unsigned>(index),
            quoted(pin.name).c_str(), sephost::directionName(pin.direction).c_str(),
            sephost::dataTypeName(pin.dataType).c_str(), pin.dataType);
        if (pin.defaultText != nullptr)
            std::printf(", default %s", quoted(pin.defaultText).c_str());
        std::printf("\n");
        for (const auto& choice :
            sephost::parseChoices(pin.listText != nullptr ? pin.listText : "")) {
            const bool isDefault =
                pin.defaultText != nullptr && std::to_string(choice.value) == pin.defaultText;
            std::printf("       %-10s = %d%s\n", choice.label.c_str(), choice.value,
                isDefault ? "  (default)" : "");
        }
    }
    std::printf("\n");
}

} // namespace

bool printDescription(sephost::MainFunction main)
{
    sephost::HostInstance host(main);
    if (!host.created())
        return false;
    printDescriptor(host.descriptor());
    printModuleInfo(host);
    printPins(host);
    return true;
}

} // namespace sepdemo
