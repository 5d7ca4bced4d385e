// Not a fault: the sample-and-hold the faults below start from, as it is. It
// passes every check, under every stimulus family.
#include "SampleHold.h"

#include <sep/Entry.h>

SEP_MODULE_ENTRY(faulty::SampleHoldModule)
