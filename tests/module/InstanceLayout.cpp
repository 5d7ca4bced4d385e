#include "InstanceLayout.h"

#include "module/TempoDelayModule.h"

namespace septest {

size_t tempoInstanceSize() { return sizeof(sep::TempoDelayModule); }

size_t tempoInstanceAlignment() { return alignof(sep::TempoDelayModule); }

} // namespace septest
