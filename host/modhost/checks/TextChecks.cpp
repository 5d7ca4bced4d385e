// The texts a module hands out (its name, identifier and about text, each
// pin's name, default and list) belong to its library: they lie in the
// library's loaded image and stay as they are for as long as it is loaded,
// whichever instance gave them and whatever became of it.
#include "checks/Checks.h"

#include "harness/PinRoles.h"
#include "harness/PinValues.h"
#include "harness/Session.h"
#include "sandbox/LibraryImage.h"

#include <sep/abi/Events.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>

#include <algorithm>
#include <memory>

namespace modhost {
namespace {

struct HandedText {
    std::string what; // "the about text", "pin 0 \"BPM\" default text", ...
    const char* address;
    std::string content;
};

void keep(std::vector<HandedText>& texts, const std::string& what, const char* address)
{
    if (address != nullptr)
        texts.push_back({what, address, address});
}

// Every text one instance hands out now. Records start zeroed, so a field
// the module leaves unwritten reads as no text.
std::vector<HandedText> textsOf(sephost::HostInstance& instance, const ModuleFacts& facts)
{
    std::vector<HandedText> texts;
    sep::ModuleInfo info{};
    if (instance.describeModule(info)) {
        keep(texts, "the module name", info.name);
        keep(texts, "the identifier", info.identifier);
        keep(texts, "the about text", info.aboutText);
    }
    for (const PinFacts& pin : facts.pins) {
        sep::PinDescription description{};
        if (!instance.describePin(pin.index, description))
            continue;
        const std::string label = "pin " + std::to_string(pin.index) + " \"" + pin.name + "\" ";
        keep(texts, label + "name", description.name);
        keep(texts, label + "default text", description.defaultText);
        keep(texts, label + "list text", description.listText);
    }
    return texts;
}

// An instance opened and run for a few blocks with updates of every input,
// so that whatever a module keeps per instance has been written.
void runAWhile(Session& session, uint32_t seed)
{
    const ModuleFacts& facts = session.facts();
    session.fillRamps(seed);
    session.open();
    for (const int32_t pin : valuePins(facts))
        session.queue({session.hostTime() + 5, sep::PinUpdate, sep::OneShot,
            valuesFor(facts.pins[static_cast<size_t>(pin)]).back(), pin});
    for (const int32_t pin : inputStreams(facts))
        session.queue({session.hostTime() + 9, sep::PinUpdate, sep::Streaming, 0, pin});
    for (int block = 0; block < 3; ++block)
        session.process(64);
}

} // namespace

CheckResult checkTexts(CheckContext& context)
{
    Findings findings;
    const ModuleFacts& facts = *context.facts;
    const void* library = reinterpret_cast<const void*>(context.library.main());

    SessionSettings settings;
    settings.length = 256;
    auto giver = std::make_unique<Session>(context.library.main(), settings);
    requireDescriptor(giver->created());
    const std::vector<HandedText> fresh = textsOf(giver->host(), facts);
    runAWhile(*giver, context.seed);
    // Each text once, however often it was handed out from one address.
    std::vector<HandedText> given = fresh;
    for (const HandedText& text : textsOf(giver->host(), facts)) {
        const bool seen = std::any_of(given.begin(), given.end(), [&](const HandedText& earlier) {
            return earlier.what == text.what && earlier.address == text.address;
        });
        if (!seen)
            given.push_back(text);
    }

    // Only texts inside the image are read again: one elsewhere may be gone
    // with its instance.
    std::vector<HandedText> lasting;
    for (const HandedText& text : given) {
        if (inSameLibraryImage(text.address, library))
            lasting.push_back(text);
        else
            findings.fail(text.what + " lies outside the library's loaded image");
    }

    // The instance that gave them closed; others come, run and go; one
    // stays, opened twice.
    giver->close();
    giver.reset();
    settings.sampleRate = 96000.0f;
    settings.blockSize = 32;
    Session stays(context.library.main(), settings);
    requireDescriptor(stays.created());
    const std::vector<HandedText> later = textsOf(stays.host(), facts);
    {
        Session passing(context.library.main(), settings);
        requireDescriptor(passing.created());
        runAWhile(passing, context.seed);
        runAWhile(stays, context.seed + 1);
        passing.close();
    }
    stays.open();
    for (const HandedText& text : lasting) {
        const std::string now = text.address;
        if (now != text.content)
            findings.fail(text.what + " reads \"" + now + "\" once its instance was closed and " +
                "others came and went, not \"" + text.content + "\"");
    }
    for (size_t i = 0; i < later.size() && i < fresh.size(); ++i) {
        if (later[i].content != fresh[i].content)
            findings.fail(later[i].what + " of a later instance reads \"" + later[i].content +
                "\", not \"" + fresh[i].content + "\"");
    }
    stays.close();
    findings.note(std::to_string(given.size()) + " texts handed out before and after open, " +
        std::to_string(lasting.size()) +
        " in the library's image and read again after their instance was closed");
    return findings.result();
}

} // namespace modhost
