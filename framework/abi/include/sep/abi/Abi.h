// The whole wire format between a host and a module library, for a program
// that needs all of it.
#pragma once

#include <sep/abi/Boundary.h>
#include <sep/abi/Descriptor.h>
#include <sep/abi/DispatchOpcodes.h>
#include <sep/abi/Events.h>
#include <sep/abi/HostCallback.h>
#include <sep/abi/ModuleInfo.h>
#include <sep/abi/Pins.h>
