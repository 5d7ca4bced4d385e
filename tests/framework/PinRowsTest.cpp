// Pins declared as a table of rows: the base's describePin answers from the
// table with the host's rules (unsigned index, unset fields kept, the same
// answer every time), and open binds the pins it describes.
#include "ProbeModule.h"
#include "RecordingHost.h"
#include "support/TableRow.h"

#include <sep/ModuleBase.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

using septest::RecordingHost;

// One row of every kind a module declares: streams both ways, an integer with
// a default, a list, a switch and a forwarded value that stores nothing.
class TableModule : public sep::ModuleBase {
public:
    enum PinIndex : int32_t { In, Out, Amount, Mode, Mute, Forward, PinCount };

    explicit TableModule(sep::HostCallback callback)
        : ModuleBase(callback)
    {
        declarePins(Pins);
    }

    const float* in = nullptr;
    float* out = nullptr;
    int32_t amount = 0;
    int32_t mode = 0;
    bool mute = false;

    static const sep::PinRow Pins[PinCount];
};

const sep::PinRow TableModule::Pins[PinCount] = {
    {"in", sep::PinInput, sep::bind<sep::Stream, &TableModule::in>},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &TableModule::out>},
    {"amount", sep::PinInput, sep::bind<sep::Integer, &TableModule::amount>, "100"},
    {"mode", sep::PinInput, sep::bindLowHalf<&TableModule::mode>, "1", "soft=0,hard=1"},
    {"mute", sep::PinInput, sep::bind<sep::Boolean, &TableModule::mute>, "0"},
    {"forward", sep::PinOutput, sep::bind<sep::Forwarded>},
};

// The field each row names, in one instance.
void* fieldOf(TableModule& module, int32_t index)
{
    switch (index) {
    case TableModule::In:
        return &module.in;
    case TableModule::Out:
        return &module.out;
    case TableModule::Amount:
        return &module.amount;
    case TableModule::Mode:
        return &module.mode;
    case TableModule::Mute:
        return &module.mute;
    default:
        return nullptr;
    }
}

// A record whose every word is distinct, so that any field written shows.
sep::PinDescription patterned()
{
    sep::PinDescription record;
    uint32_t words[sizeof record / 4];
    for (uint32_t i = 0; i < sizeof record / 4; ++i)
        words[i] = 0x5EED0000u + i;
    std::memcpy(&record, words, sizeof record);
    return record;
}

TEST(PinRows, EachRowIsWrittenAndItsNullTextsKeepTheCallersContents)
{
    TableModule module(nullptr);
    const sep::PinDescription pattern = patterned();
    for (int32_t index = 0; index < TableModule::PinCount; ++index) {
        SCOPED_TRACE(index);
        const sep::PinRow& row = TableModule::Pins[index];
        sep::PinDescription record = pattern;
        ASSERT_TRUE(module.describePin(index, &record));

        EXPECT_EQ(row.direction, record.direction);
        EXPECT_EQ(static_cast<int32_t>(row.dataType), record.dataType);
        EXPECT_EQ(row.name, record.name);
        EXPECT_EQ(fieldOf(module, index), record.variableAddress); // null without a variable
        EXPECT_EQ(
            row.defaultText != nullptr ? row.defaultText : pattern.defaultText, record.defaultText);
        EXPECT_EQ(row.listText != nullptr ? row.listText : pattern.listText, record.listText);
        EXPECT_EQ(0, std::memcmp(pattern.reserved, record.reserved, sizeof record.reserved));
    }
}

TEST(PinRows, AnIndexOutsideTheTableIsRefusedAndWritesNothing)
{
    TableModule module(nullptr);
    const sep::PinDescription pattern = patterned();
    // Negative indices would pass a signed comparison with the row count.
    for (const int32_t index : {int32_t{TableModule::PinCount}, TableModule::PinCount + 1, -1,
             -TableModule::PinCount, INT32_MIN, INT32_MAX}) {
        sep::PinDescription record = pattern;
        EXPECT_FALSE(module.describePin(index, &record)) << index;
        EXPECT_EQ(0, std::memcmp(&pattern, &record, sizeof record)) << index;
    }
}

TEST(PinRows, EveryCallGivesTheSameDescriptionAndEachInstanceItsOwnVariables)
{
    TableModule module(nullptr);
    TableModule other(nullptr);
    for (int32_t index = 0; index < TableModule::PinCount; ++index) {
        SCOPED_TRACE(index);
        sep::PinDescription first{};
        sep::PinDescription again{};
        ASSERT_TRUE(module.describePin(index, &first));
        module.open();
        ASSERT_TRUE(module.describePin(index, &again));
        EXPECT_EQ(0, std::memcmp(&first, &again, sizeof first));

        sep::PinDescription theirs{};
        ASSERT_TRUE(other.describePin(index, &theirs));
        if (TableModule::Pins[index].variable != nullptr) {
            EXPECT_NE(first.variableAddress, theirs.variableAddress);
        }
    }
}

// open binds each pin to its row's data type and variable: an update then
// lands in the field the row names, stored as its data type says.
TEST(PinRows, OpenBindsEachPinToItsRow)
{
    RecordingHost host;
    TableModule module(&RecordingHost::callback);
    module.open();
    ASSERT_EQ(TableModule::PinCount, module.pinCount());

    septest::queue(module, 0, sep::PinUpdate, sep::Steady, -7, TableModule::Amount);
    septest::queue(module, 0, sep::PinUpdate, sep::Steady, 0x10001, TableModule::Mode);
    septest::queue(module, 0, sep::PinUpdate, sep::Steady, 256, TableModule::Mute);
    septest::queue(module, 0, sep::PinUpdate, sep::Steady, 42, TableModule::Forward);
    module.processWithEvents(0, 0);

    EXPECT_EQ(-7, module.amount);
    EXPECT_EQ(1, module.mode); // the low 16 bits only
    EXPECT_TRUE(module.mute); // the whole value is non-zero
    const auto forwarded = host.callsOf(sep::HostForwardValue);
    ASSERT_EQ(1u, forwarded.size());
    EXPECT_EQ(TableModule::Forward, forwarded[0].index);
    EXPECT_EQ(42, forwarded[0].value);
    for (int32_t index = 0; index < TableModule::PinCount; ++index)
        EXPECT_EQ(
            static_cast<uint32_t>(TableModule::Pins[index].dataType), module.pin(index).dataType())
            << index;
}

} // namespace

namespace {

// What open stores from a row's default text, by data type: the value an
// update with that text would bring, or nothing when the text names none.
struct DefaultCase : septest::Row {
    sep::PinDataType dataType;
    const char* defaultText;
    uint32_t expected; // the variable's four bytes after open, from 0xA5A5A5A5
};

constexpr uint32_t Untouched = 0xA5A5A5A5u;

const DefaultCase defaultCases[] = {
    {"Integer", sep::Integer, "100", 100},
    {"NegativeInteger", sep::Integer, "-7", 0xFFFFFFF9u},
    {"PlusSign", sep::Integer, "+12", 12},
    {"LargestInteger", sep::Integer, "2147483647", 0x7FFFFFFFu},
    {"SmallestInteger", sep::Integer, "-2147483648", 0x80000000u},
    {"PastTheLargest", sep::Integer, "2147483648", Untouched},
    {"PastTheSmallest", sep::Integer, "-2147483649", Untouched},
    {"NotANumber", sep::Integer, "12x", Untouched},
    {"Fraction", sep::Integer, "1.5", Untouched},
    {"Empty", sep::Integer, "", Untouched},
    {"SignAlone", sep::Integer, "-", Untouched},
    {"EnumeratedKeepsTheUpperHalf", sep::Enumerated, "65537", 0xA5A50001u},
    {"BooleanOfAWideValue", sep::Boolean, "256", 0xA5A5A501u},
    {"BooleanZero", sep::Boolean, "0", 0xA5A5A500u},
    {"StreamStoresNothing", sep::Stream, "120", Untouched},
};

// One pin whose row the test writes: the variable is one word that every
// data type's store can land in.
class DefaultModule : public sep::ModuleBase {
public:
    DefaultModule(sep::HostCallback callback, sep::PinDataType dataType, const char* text)
        : ModuleBase(callback)
        , rows{{"value", sep::PinInput, sep::PinBinding{dataType, &wordOf}, text}}
    {
        declarePins(rows);
    }

    void onPinChange(sep::Pin&) override { ++notified; }

    static void* wordOf(sep::ModuleBase& module)
    {
        return &static_cast<DefaultModule&>(module).word;
    }

    uint32_t word = Untouched;
    int notified = 0;

private:
    const sep::PinRow rows[1];
};

class DefaultAtOpen : public ::testing::TestWithParam<DefaultCase> { };

TEST_P(DefaultAtOpen, StoresTheValueTheDefaultTextNames)
{
    const DefaultCase& c = GetParam();
    RecordingHost host;
    DefaultModule module(&RecordingHost::callback, c.dataType, c.defaultText);
    module.open();
    EXPECT_EQ(c.expected, module.word);
    EXPECT_EQ(0, module.notified) << "a starting value is no update";
    EXPECT_EQ(sep::Steady, module.pin(0).status());
    EXPECT_EQ(2u, host.calls.size()) << "the clock and the pin count, nothing for the value";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultAtOpen, ::testing::ValuesIn(defaultCases), septest::RowName());

TEST(PinRows, AForwardedDefaultIsNotSentToTheHost)
{
    RecordingHost host;
    DefaultModule module(&RecordingHost::callback, sep::Forwarded, "3");
    module.open();
    EXPECT_TRUE(host.callsOf(sep::HostForwardValue).empty());
    EXPECT_EQ(Untouched, module.word);
}

// The module's texts as one record, answered by the base.
class NamedModule : public sep::ModuleBase {
public:
    explicit NamedModule(bool declared)
        : ModuleBase(nullptr)
    {
        if (declared)
            declareModule(Texts);
    }

    static const sep::ModuleInfo Texts;
};

const sep::ModuleInfo NamedModule::Texts = {"Named", "Named Module", "Named Module 1.0"};

TEST(ModuleTexts, TheBaseAnswersFromTheDeclaredTextsAndWritesNothingWithout)
{
    for (const bool declared : {true, false}) {
        NamedModule module(declared);
        const sep::ModuleInfo pattern = {"a", "b", "c"};
        sep::ModuleInfo record = pattern;
        EXPECT_EQ(declared, module.describeModule(&record)) << declared;
        const sep::ModuleInfo& expected = declared ? NamedModule::Texts : pattern;
        EXPECT_EQ(expected.name, record.name) << declared;
        EXPECT_EQ(expected.identifier, record.identifier) << declared;
        EXPECT_EQ(expected.aboutText, record.aboutText) << declared;
    }
}

} // namespace
