// Pins declared as data: a module lists its pins as a table of rows, one row
// per pin in index order (name, direction, what the pin stores and where,
// default text, list text), and the module base answers describePin from it:
//
//     const sep::PinRow GainModule::Pins[PinCount] = {
//         {"in", sep::PinInput, sep::bind<sep::Stream, &GainModule::in>},
//         {"gain", sep::PinInput, sep::bind<sep::Integer, &GainModule::gain>, "100"},
//     };
//
// and in the constructor: declarePins(Pins).
//
// sep::bind checks, while the module compiles, that the field has the type
// the pin's data type stores into:
//
//   data type    the field                        what an update does with it
//   Stream       float* or const float*           nothing: the host writes its buffer's address
//   Enumerated   uint16_t                         stores the value's low 16 bits
//   Boolean      bool                             stores 1 when the value is not 0, else 0
//   Integer      int32_t or uint32_t              stores all 32 bits
//   Forwarded    none: sep::bind<sep::Forwarded>  hands the value on to the host (opcode 2)
//
// An Enumerated pin on a 32-bit field, whose upper half the module keeps
// itself, says so: sep::bindLowHalf<&Module::field>.
#pragma once

#include <sep/abi/Pins.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sep {

class ModuleBase;

// The address of one of the module's variables in the instance it is given.
using PinVariable = void* (*)(ModuleBase& module);

template <class Member> struct MemberOf;

template <class Module, class Type> struct MemberOf<Type Module::*> {
    using Class = Module;
    using Field = Type;
};

template <auto Member> void* pinVariableOf(ModuleBase& module)
{
    using Module = typename MemberOf<decltype(Member)>::Class;
    return &(static_cast<Module&>(module).*Member);
}

// What a pin stores and where: its data type and the field of the module
// class an update writes (null for a pin that stores nothing).
struct PinBinding {
    PinDataType dataType;
    PinVariable variable;
};

namespace pin_binding {

template <class Field, class... Accepted>
constexpr bool isOneOf = (std::is_same_v<Field, Accepted> || ...);

// One static_assert per data type, so that the message a mismatch gives names
// the pin's data type and the type its field must have.
template <PinDataType Type, class Field> constexpr bool fieldFits()
{
    static_assert(Type == Stream || Type == Enumerated || Type == Boolean || Type == Integer,
        "sep::bind: the data type is not one a pin row declares with a field "
        "(Stream, Enumerated, Boolean, Integer; a Forwarded pin takes no field)");
    static_assert(Type != Stream || isOneOf<Field, float*, const float*>,
        "sep::bind: a Stream pin's field must be a float* or a const float* (the host writes "
        "its buffer's address there)");
    static_assert(Type != Enumerated || isOneOf<Field, uint16_t>,
        "sep::bind: an Enumerated pin's field must be a uint16_t (an update stores 16 bits; "
        "for a 32-bit field whose upper half the module keeps, use sep::bindLowHalf)");
    static_assert(Type != Boolean || isOneOf<Field, bool>,
        "sep::bind: a Boolean pin's field must be a bool (an update stores one byte)");
    static_assert(Type != Integer || isOneOf<Field, int32_t, uint32_t>,
        "sep::bind: an Integer pin's field must be an int32_t or a uint32_t (an update stores "
        "32 bits)");
    return true;
}

template <PinDataType Type, auto Member> struct Binding {
    using Field = typename MemberOf<decltype(Member)>::Field;
    static_assert(fieldFits<Type, Field>());
    static constexpr PinBinding value{Type, &pinVariableOf<Member>};
};

template <PinDataType Type> struct Binding<Type, nullptr> {
    static_assert(Type == Forwarded,
        "sep::bind: only a Forwarded pin stores nothing; every other data type needs a field: "
        "sep::bind<Type, &Module::field>");
    static constexpr PinBinding value{Type, nullptr};
};

template <auto Member> struct LowHalf {
    using Field = typename MemberOf<decltype(Member)>::Field;
    static_assert(isOneOf<Field, int32_t, uint32_t>,
        "sep::bindLowHalf: the field of an Enumerated pin bound this way must be an int32_t or "
        "a uint32_t; a uint16_t field takes sep::bind<sep::Enumerated, &Module::field>");
    static constexpr PinBinding value{Enumerated, &pinVariableOf<Member>};
};

} // namespace pin_binding

// The binding column of a row: sep::bind<sep::Integer, &Module::field>, a
// field of the module class that declares the table; sep::bind<sep::Forwarded>
// for the pin that stores nothing.
template <PinDataType Type, auto Member = nullptr>
constexpr PinBinding bind = pin_binding::Binding<Type, Member>::value;

// An Enumerated pin on an int32_t or uint32_t field: updates write its low
// 16 bits and leave the upper two bytes as the module set them.
template <auto Member> constexpr PinBinding bindLowHalf = pin_binding::LowHalf<Member>::value;

// One pin. A null text is a field describePin leaves as the caller wrote it
// (an output has no default, only an Enumerated pin has a list).
struct PinRow {
    constexpr PinRow(const char* name, PinDirection direction, PinBinding binding,
        const char* defaultText = nullptr, const char* listText = nullptr)
        : name(name)
        , direction(direction)
        , dataType(binding.dataType)
        , defaultText(defaultText)
        , listText(listText)
        , variable(binding.variable)
    {
    }

    const char* name; // constant text that lives as long as the library
    PinDirection direction; // PinInput or PinOutput
    PinDataType dataType; // how an update is stored
    const char* defaultText; // the default as a decimal number, "120"; or null
    const char* listText; // "NO=0,YES=1" for an Enumerated pin; or null
    PinVariable variable; // where an update stores; null for a pin that stores nothing
};

} // namespace sep
