// Pin rows whose field does not fit the pin's data type, one per MISUSE_*
// macro; CompileMustFail.cmake compiles each and expects the message its
// table names. Without a macro every data type is bound to the field it
// takes, and the file compiles.
#include <sep/ModuleBase.h>

#include <cstdint>

namespace {

class Fields : public sep::ModuleBase {
public:
    using ModuleBase::ModuleBase;

    const float* input = nullptr;
    float* output = nullptr;
    uint16_t choice = 0;
    bool flag = false;
    int32_t amount = 0;
    uint32_t count = 0;
    int32_t wideChoice = 0;
    float level = 0.0f;
    int64_t wideAmount = 0;

    static const sep::PinRow Rows[];
};

const sep::PinRow Fields::Rows[] = {
#if defined(MISUSE_STREAM_ON_FLOAT)
    {"in", sep::PinInput, sep::bind<sep::Stream, &Fields::level>},
#elif defined(MISUSE_ENUMERATED_ON_INT32)
    {"mode", sep::PinInput, sep::bind<sep::Enumerated, &Fields::wideChoice>, "0", "A=0,B=1"},
#elif defined(MISUSE_BOOLEAN_ON_INT32)
    {"mute", sep::PinInput, sep::bind<sep::Boolean, &Fields::amount>, "0"},
#elif defined(MISUSE_INTEGER_ON_UINT16)
    {"amount", sep::PinInput, sep::bind<sep::Integer, &Fields::choice>, "4"},
#elif defined(MISUSE_INTEGER_ON_INT64)
    {"amount", sep::PinInput, sep::bind<sep::Integer, &Fields::wideAmount>, "4"},
#elif defined(MISUSE_FORWARDED_WITH_FIELD)
    {"thru", sep::PinInput, sep::bind<sep::Forwarded, &Fields::amount>},
#elif defined(MISUSE_INTEGER_WITHOUT_FIELD)
    {"amount", sep::PinInput, sep::bind<sep::Integer>, "4"},
#elif defined(MISUSE_LOW_HALF_OF_UINT16)
    {"mode", sep::PinInput, sep::bindLowHalf<&Fields::choice>, "0", "A=0,B=1"},
#else
    {"in", sep::PinInput, sep::bind<sep::Stream, &Fields::input>},
    {"out", sep::PinOutput, sep::bind<sep::Stream, &Fields::output>},
    {"mode", sep::PinInput, sep::bind<sep::Enumerated, &Fields::choice>, "0", "A=0,B=1"},
    {"wide mode", sep::PinInput, sep::bindLowHalf<&Fields::wideChoice>, "0", "A=0,B=1"},
    {"mute", sep::PinInput, sep::bind<sep::Boolean, &Fields::flag>, "0"},
    {"amount", sep::PinInput, sep::bind<sep::Integer, &Fields::amount>, "4"},
    {"count", sep::PinInput, sep::bind<sep::Integer, &Fields::count>, "4"},
    {"thru", sep::PinInput, sep::bind<sep::Forwarded>},
#endif
};

} // namespace
