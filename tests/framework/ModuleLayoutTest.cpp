// Where the module base's fields lie in an instance: behind the class's own
// table pointer, one after another in the ABI's order, the event queue last,
// so that a derived module's fields begin right after the queue.
#include <sep/ModuleBase.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sep {

// Declared a friend by ModuleBase: the one place that reads its private fields.
struct ModuleBaseLayout {
    struct Field {
        const char* name;
        size_t offset;
        size_t size;
        size_t alignment;
    };

    template <class Type>
    static Field field(const char* name, const ModuleBase& module, Type& member)
    {
        const size_t offset = static_cast<size_t>(
            reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&module));
        return {name, offset, sizeof(Type), alignof(Type)};
    }

    static std::vector<Field> fields(ModuleBase& m)
    {
        return {field("hostCallback", m, m.hostCallback), field("descriptor", m, m.descriptor),
            field("currentSampleRate", m, m.currentSampleRate),
            field("currentBlockSize", m, m.currentBlockSize), field("pins", m, m.pins),
            field("pinTableSize", m, m.pinTableSize), field("pinRows", m, m.pinRows),
            field("pinRowCount", m, m.pinRowCount), field("moduleTexts", m, m.moduleTexts),
            field("baseOpenRan", m, m.baseOpenRan), field("inertPin", m, m.inertPin),
            field("clock", m, m.clock), field("currentRoutine", m, m.currentRoutine),
            field("eventQueue", m, m.eventQueue)};
    }
};

} // namespace sep

namespace {

size_t roundUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

TEST(ModuleLayout, FieldsFollowOneAnotherInOrderAndTheQueueIsLast)
{
    sep::ModuleBase module(nullptr);
    const std::vector<sep::ModuleBaseLayout::Field> fields = sep::ModuleBaseLayout::fields(module);
    size_t end = sizeof(void*); // the class's table pointer comes first
    for (const sep::ModuleBaseLayout::Field& field : fields) {
        EXPECT_EQ(roundUp(end, field.alignment), field.offset) << field.name;
        end = field.offset + field.size;
    }
    EXPECT_EQ(sizeof(sep::ModuleBase), roundUp(end, alignof(sep::ModuleBase)))
        << "nothing of the base's follows eventQueue";
}

TEST(ModuleLayout, DescriptorAndQueueHeadSitWhereThe32BitLayoutPutsThem)
{
    sep::ModuleBase module(nullptr);
    const std::vector<sep::ModuleBaseLayout::Field> fields = sep::ModuleBaseLayout::fields(module);
    ASSERT_EQ(4u, sizeof(void*)) << "the layout is the 32-bit hosts'";
    EXPECT_EQ(8u, fields[1].offset) << fields[1].name;
    EXPECT_EQ(108u, fields[1].size) << fields[1].name;
    EXPECT_EQ(116u, fields[2].offset) << fields[2].name;

    // The queue's first word is the address of the earliest event.
    const size_t queueOffset = fields.back().offset;
    const sep::EventRecord later{40, sep::DataEvent, 1, 2, 3};
    const sep::EventRecord earlier{30, sep::DataEvent, 4, 5, 6};
    const char* bytes = reinterpret_cast<const char*>(&module);
    const sep::TimedEvent* head = nullptr;
    std::memcpy(&head, bytes + queueOffset, sizeof head);
    EXPECT_EQ(nullptr, head) << "an empty queue";
    for (const sep::EventRecord& record : {later, earlier}) {
        module.queueEvent(&record);
        std::memcpy(&head, bytes + queueOffset, sizeof head);
        ASSERT_NE(nullptr, head);
        EXPECT_EQ(record.timeStamp, head->timeStamp) << "the earliest is at the head";
    }
}

} // namespace
