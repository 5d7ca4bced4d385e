// Pins declared as data: a module lists its pins as a table of rows, one row
// per pin in index order (name, direction, data type, default, list,
// variable), and the module base answers describePin from it:
//
//     const sep::PinRow GainModule::Pins[PinCount] = {
//         {"in", sep::PinInput, sep::Stream, nullptr, nullptr, sep::variable<&GainModule::in>},
//         {"gain", sep::PinInput, sep::Integer, "100", nullptr, sep::variable<&GainModule::gain>},
//     };
//
// and in the constructor: declarePins(Pins).
#pragma once

#include <sep/abi/Pins.h>

namespace sep {

class ModuleBase;

// The address of one of the module's variables in the instance it is given.
using PinVariable = void* (*)(ModuleBase& module);

template <class Member> struct MemberOf;

template <class Module, class Type> struct MemberOf<Type Module::*> {
    using Class = Module;
};

template <auto Member> void* pinVariableOf(ModuleBase& module)
{
    using Module = typename MemberOf<decltype(Member)>::Class;
    return &(static_cast<Module&>(module).*Member);
}

// The variable column of a row: sep::variable<&Module::field>, a field of the
// module class that declares the table. What a pin stores there follows its
// data type: Enumerated writes the low 16 bits, Integer 32 bits, Boolean one
// byte; for a Stream pin the host writes its buffer's address (a float*).
template <auto Member> constexpr PinVariable variable = &pinVariableOf<Member>;

// One pin. A null text is a field describePin leaves as the caller wrote it
// (an output has no default, only an Enumerated pin has a list); a null
// variable is described as a null address, for a pin that stores nothing
// (a Forwarded pin).
struct PinRow {
    const char* name; // constant text that lives as long as the library
    PinDirection direction; // PinInput or PinOutput
    PinDataType dataType; // how an update is stored
    const char* defaultText; // the default as a decimal number, "120"; or null
    const char* listText; // "NO=0,YES=1" for an Enumerated pin; or null
    PinVariable variable; // sep::variable<&Module::field>; or null
};

} // namespace sep
