// The library's one export, main: a new tempo module per call.
#include "module/TempoDelayModule.h"
#include <sep/Entry.h>

SEP_MODULE_ENTRY(sep::TempoDelayModule)
