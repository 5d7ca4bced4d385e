// The library's one export, main: a new tempo module per call.
#include <sep/Entry.h>
#include "module/TempoDelayModule.h"

SEP_MODULE_ENTRY(sep::TempoDelayModule)
