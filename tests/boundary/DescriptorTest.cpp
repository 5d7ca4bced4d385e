// The descriptor and the dispatcher as a host sees them, through the loaded
// library.
#include "support/TempoInstance.h"

#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Pins.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using sephost::HostInstance;
using septest::Tempo;

TEST(Descriptor, FreshDescriptorHoldsExactlyTheFixedBytes)
{
    HostInstance instance(septest::moduleLibrary().main());
    ASSERT_TRUE(instance.created());
    const auto* bytes = reinterpret_cast<const unsigned char*>(instance.descriptor());

    uint32_t expected[27] = {};
    expected[0] = 0x5345507B;
    expected[1] = reinterpret_cast<uint32_t>(instance.descriptor()->dispatchEntry);
    expected[8] = reinterpret_cast<uint32_t>(instance.descriptor()->instance);
    expected[10] = 1;
    expected[11] = reinterpret_cast<uint32_t>(instance.descriptor()->processEntry);
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
    EXPECT_EQ(0x7B, bytes[0]);
    EXPECT_EQ(0x50, bytes[1]);
    EXPECT_EQ(0x45, bytes[2]);
    EXPECT_EQ(0x53, bytes[3]);
    EXPECT_NE(0u, expected[1]);
    EXPECT_NE(0u, expected[8]);
    EXPECT_NE(0u, expected[11]);
}

TEST(Descriptor, EachMainCallMakesAnIndependentInstance)
{
    auto first = std::make_unique<HostInstance>(septest::moduleLibrary().main());
    HostInstance second(septest::moduleLibrary().main());
    ASSERT_TRUE(first->created());
    ASSERT_TRUE(second.created());
    EXPECT_NE(first->descriptor(), second.descriptor());
    EXPECT_NE(first->descriptor()->instance, second.descriptor()->instance);

    first.reset(); // closes it
    second.answers().sampleTime = 77;
    second.open();
    EXPECT_EQ(1, second.idle());
    EXPECT_EQ(1, second.close());
}

TEST(Descriptor, NullCallbackMakesAWorkingInstance)
{
    HostInstance instance(septest::moduleLibrary().main(), /*withCallback=*/false);
    ASSERT_TRUE(instance.created());
    instance.open();
    float buffer[8] = {120, 120, 120, 120, 120, 120, 120, 120};
    ASSERT_TRUE(instance.connectStream(Tempo::BpmPin, buffer));
    ASSERT_TRUE(instance.connectStream(Tempo::DelayTimePin, buffer));
    instance.queuePinUpdate(4, Tempo::QuantizePin, sep::OneShot, Tempo::QuarterNote);
    instance.process(0, 8);
    EXPECT_TRUE(instance.idle());
    EXPECT_TRUE(instance.calls().empty());
}

TEST(Descriptor, InstancesKeepTheirOwnClocksQueuesAndPins)
{
    const uint32_t strayBefore = HostInstance::strayCalls();
    auto first = std::make_unique<septest::TempoInstance>(64, 100);
    septest::TempoInstance second(64, 9000);
    first->host.queuePinUpdate(105, Tempo::QuantizePin, sep::OneShot, Tempo::EighthNote);
    second.host.queuePinUpdate(9000, Tempo::DottedPin, sep::Streaming, 1);

    second.process(16);
    first->process(16);
    septest::expectOutput(first->output,
        {{0, septest::HalfAt120}, {5, septest::EighthAt120}, {16, septest::Unwritten}});
    septest::expectOutput(second.output, {{0, 0.015f}, {16, septest::Unwritten}});
    ASSERT_EQ(1u, first->statusMessages().size());
    EXPECT_EQ(105u, first->statusMessages()[0].first);
    ASSERT_EQ(1u, second.statusMessages().size());
    EXPECT_EQ(9000u, second.statusMessages()[0].first);

    EXPECT_EQ(1, first->host.close());
    first.reset();
    second.host.queuePinUpdate(9000 + 16 + 2, Tempo::QuantizePin, sep::Steady, Tempo::WholeNote);
    second.process(16);
    septest::expectOutput(second.output, {{0, 0.015f}, {2, 0.03f}, {16, septest::Unwritten}});
    EXPECT_EQ(strayBefore, HostInstance::strayCalls()) << "every host call named its own instance";
}

} // namespace
