// What the host learns about the tempo module: its texts, its four pins, the
// addresses of their variables, and the starting values that open gives.
#include "InstanceLayout.h"

#include "support/TableRow.h"
#include "support/TempoInstance.h"

#include <sep/abi/DispatchOpcodes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sephost::HostInstance;
using septest::Tempo;
using septest::TempoFields;

// Words no describe call writes: each differs from every value the module
// could write, so a stray store shows.
constexpr uint32_t FillPattern = 0xA5C3E1F0;

template <class Record> void fillWithPattern(Record& record)
{
    auto* words = reinterpret_cast<uint32_t*>(&record);
    for (size_t i = 0; i < sizeof record / sizeof *words; ++i)
        words[i] = FillPattern + static_cast<uint32_t>(i);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

TEST(ModuleDescription, NamesIdentifierAndAboutText)
{
    HostInstance host(septest::moduleLibrary().main());
    // The record sits inside a larger one, so a write past its three fields shows.
    struct {
        sep::ModuleInfo info;
        uint32_t after[4];
    } record;
    fillWithPattern(record);
    ASSERT_EQ(1,
        host.dispatch(sep::DispatchDescribeModule, 0, 0, reinterpret_cast<intptr_t>(&record.info)));
    EXPECT_STREQ("Velmor", record.info.name);
    EXPECT_STREQ("Velmor Time", record.info.identifier);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(FillPattern + 3 + i, record.after[i]) << "word " << i << " after the record";

    const std::string about = record.info.aboutText;
    EXPECT_EQ(std::string::npos, about.find('\r'));
    EXPECT_NE('\n', about.back()) << "no line feed after the last line";
    EXPECT_GE(about.size(), 250u);
    EXPECT_LE(about.size(), 350u);
    const std::vector<std::string> lines = linesOf(about);
    ASSERT_EQ(10u, lines.size()) << about;
    EXPECT_NE(std::string::npos, lines[0].find("1.0")) << "title line with the version";
    EXPECT_NE(std::string::npos, lines[0].find("Velmor"));
    EXPECT_FALSE(lines[1].empty()) << "author credit";
    EXPECT_TRUE(lines[2].empty());
    EXPECT_NE(std::string::npos, lines[3].find("example.org")) << "web address";
    EXPECT_EQ(std::string::npos, lines[3].find('@'));
    EXPECT_NE(std::string::npos, lines[4].find("@example.org")) << "e-mail address";
    EXPECT_TRUE(lines[5].empty());
    for (size_t i = 6; i < 10; ++i)
        EXPECT_FALSE(lines[i].empty()) << "terms line " << i;
}

TEST(ModuleDescription, SameTextAddressesOnEveryCallAndInstance)
{
    HostInstance first(septest::moduleLibrary().main());
    HostInstance second(septest::moduleLibrary().main());
    sep::ModuleInfo before{}, again{}, afterOpen{}, other{};
    ASSERT_TRUE(first.describeModule(before));
    ASSERT_TRUE(first.describeModule(again));
    first.open();
    ASSERT_TRUE(first.describeModule(afterOpen));
    ASSERT_TRUE(second.describeModule(other));
    for (const sep::ModuleInfo* info : {&again, &afterOpen, &other}) {
        EXPECT_EQ(before.name, info->name);
        EXPECT_EQ(before.identifier, info->identifier);
        EXPECT_EQ(before.aboutText, info->aboutText);
    }
}

// One row of the pin table; a null text is a field describePin leaves as the
// caller had it.
struct PinRow : septest::Row {
    int32_t index;
    const char* pinName;
    int32_t direction;
    int32_t dataType;
    const char* defaultText;
    const char* listText;
};

const PinRow PinTable[] = {
    {"Pin0", Tempo::BpmPin, "BPM", sep::PinInput, sep::Stream, "120", nullptr},
    {"Pin1", Tempo::QuantizePin, "quantize", sep::PinInput, sep::Enumerated, "1",
        "1 note=0,1/2 note=1,1/4 note=2,1/8 note=3,1/16 note=4,1/32 note=5,1/64 note=6"},
    {"Pin2", Tempo::DottedPin, "dotted", sep::PinInput, sep::Enumerated, "0", "NO=0,YES=1"},
    {"Pin3", Tempo::DelayTimePin, "delay time", sep::PinOutput, sep::Stream, nullptr, nullptr},
};

class PinDescriptionTest : public ::testing::TestWithParam<PinRow> { };

TEST_P(PinDescriptionTest, WritesItsRowAndKeepsTheRest)
{
    const PinRow& row = GetParam();
    HostInstance host(septest::moduleLibrary().main());
    sep::PinDescription record;
    fillWithPattern(record);
    ASSERT_EQ(1,
        host.dispatch(sep::DispatchDescribePin, row.index, 0, reinterpret_cast<intptr_t>(&record)));

    EXPECT_EQ(row.direction, record.direction);
    EXPECT_EQ(row.dataType, record.dataType);
    EXPECT_STREQ(row.pinName, record.name);
    if (row.defaultText != nullptr)
        EXPECT_STREQ(row.defaultText, record.defaultText);
    else
        EXPECT_EQ(FillPattern + 4, reinterpret_cast<uint32_t>(record.defaultText));
    if (row.listText != nullptr)
        EXPECT_STREQ(row.listText, record.listText);
    else
        EXPECT_EQ(FillPattern + 5, reinterpret_cast<uint32_t>(record.listText));
    EXPECT_EQ(FillPattern + 6, record.reserved[0]);
    EXPECT_EQ(FillPattern + 7, record.reserved[1]);

    // The variable is the module's own field, the one the field layout
    // names for the pin, and the fields are the instance's last words.
    const TempoFields fields = septest::fieldsOf(host);
    void* const fieldOfPin[] = {
        fields.bpmBuffer, fields.quantize, fields.dotted, fields.delayTimeBuffer};
    EXPECT_EQ(fieldOfPin[row.index], record.variableAddress);
    const auto* instance = reinterpret_cast<const char*>(host.descriptor()->instance);
    const auto* variable = static_cast<const char*>(record.variableAddress);
    EXPECT_GE(variable, instance);
    EXPECT_LE(variable + sizeof(uint32_t), instance + septest::tempoInstanceSize());
    const auto* fieldsEnd = reinterpret_cast<const char*>(fields.noteFactor + 1);
    EXPECT_LT(static_cast<size_t>(instance + septest::tempoInstanceSize() - fieldsEnd),
        septest::tempoInstanceAlignment())
        << "only padding follows the last field";
}

INSTANTIATE_TEST_SUITE_P(
    TempoPins, PinDescriptionTest, ::testing::ValuesIn(PinTable), septest::RowName());

TEST(PinDescription, IndexOutsideThePinsAnswersZeroAndWritesNothing)
{
    HostInstance host(septest::moduleLibrary().main());
    for (bool opened : {false, true}) {
        if (opened)
            host.open();
        for (int32_t index : {4, 5, 1000, -1, -4, INT32_MIN, INT32_MAX}) {
            sep::PinDescription record, pattern;
            fillWithPattern(record);
            fillWithPattern(pattern);
            EXPECT_EQ(0,
                host.dispatch(
                    sep::DispatchDescribePin, index, 0, reinterpret_cast<intptr_t>(&record)))
                << index;
            EXPECT_EQ(0, std::memcmp(&pattern, &record, sizeof record)) << index;
        }
    }
}

std::vector<void*> variableAddresses(HostInstance& host)
{
    std::vector<void*> addresses;
    for (int32_t index = Tempo::BpmPin; index <= Tempo::DelayTimePin; ++index) {
        sep::PinDescription record{};
        EXPECT_TRUE(host.describePin(index, record));
        addresses.push_back(record.variableAddress);
    }
    return addresses;
}

TEST(PinDescription, VariableAddressesBelongToTheInstance)
{
    HostInstance first(septest::moduleLibrary().main());
    HostInstance second(septest::moduleLibrary().main());
    const std::vector<void*> beforeOpen = variableAddresses(first);
    EXPECT_EQ(beforeOpen, variableAddresses(first));
    first.open();
    EXPECT_EQ(beforeOpen, variableAddresses(first));

    const std::vector<void*> others = variableAddresses(second);
    for (size_t pin = 0; pin < beforeOpen.size(); ++pin) {
        EXPECT_NE(beforeOpen[pin], others[pin]) << "pin " << pin;
        for (size_t other = pin + 1; other < beforeOpen.size(); ++other)
            EXPECT_NE(beforeOpen[pin], beforeOpen[other]) << "pins " << pin << ", " << other;
    }
}

// open gives the list inputs and the conversion's state their starting
// values as whole words, whatever the words held, and asks the host only
// what the module base asks.
TEST(TempoOpen, SetsStartingValuesAsWholeWordsEveryTime)
{
    HostInstance host(septest::moduleLibrary().main());
    const TempoFields fields = septest::fieldsOf(host);
    host.answers().sampleTime = 4096;
    for (int round = 0; round < 2; ++round) {
        *fields.quantize = static_cast<int32_t>(0xBEEF0006);
        *fields.dotted = static_cast<int32_t>(0xBEEF0001);
        *fields.lastDelayTime = 1.5f;
        *fields.noteFactor = 3.0f;
        *fields.sleepCountdown = 0x1234567;
        host.clearCalls();
        host.open();
        EXPECT_EQ(Tempo::HalfNote, *fields.quantize) << "round " << round;
        EXPECT_EQ(0, *fields.dotted) << "round " << round;
        EXPECT_EQ(0u, septest::bitsOf(*fields.lastDelayTime)) << "round " << round;
        EXPECT_EQ(0u, septest::bitsOf(*fields.noteFactor)) << "round " << round;
        EXPECT_EQ(0x1234567, *fields.sleepCountdown) << "open leaves the count";
        ASSERT_EQ(2u, host.calls().size());
        EXPECT_EQ(sep::HostSampleTime, host.calls()[0].opcode);
        EXPECT_EQ(sep::HostPinCount, host.calls()[1].opcode);
    }
}

// The pin table built by open has the four pins bound to the described
// variables: updates of the list pins land in their fields.
TEST(TempoOpen, ListPinsStoreTheirUpdates)
{
    septest::TempoInstance session(16);
    session.host.queuePinUpdate(0, Tempo::QuantizePin, sep::OneShot, Tempo::SixtyFourthNote);
    session.host.queuePinUpdate(0, Tempo::DottedPin, sep::OneShot, 1);
    session.process();
    EXPECT_EQ(Tempo::SixtyFourthNote, *session.fields.quantize);
    EXPECT_EQ(1, *session.fields.dotted);

    // A pin update writes the low 16 bits only: the high half open cleared stays.
    session.host.queuePinUpdate(16, Tempo::QuantizePin, sep::OneShot, -1);
    session.process();
    EXPECT_EQ(0xFFFF, *session.fields.quantize);
}

} // namespace
