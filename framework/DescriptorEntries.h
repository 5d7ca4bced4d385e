// The framework's two entries, as every instance's descriptor carries them.
#pragma once

#include <sep/abi/Descriptor.h>

namespace sep {

// Writes the descriptor of a new instance: all bytes zero, then the fixed
// fields and the two entries.
void fillDescriptor(ModuleDescriptor& descriptor, ModuleBase* instance);

} // namespace sep
