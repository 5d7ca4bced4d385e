// SEP_LOCAL marks the framework's functions that a module calls directly.
// The framework is linked into every module library, so such a call never
// leaves the library; marked hidden, it is made directly on a 32-bit ELF
// target, where a call to an unmarked declaration goes through the PLT and
// makes the caller load the library's GOT address first (-fvisibility=hidden
// marks what a file defines, not what it declares). PE has no such cost.
#pragma once

#if defined(__ELF__)
#define SEP_LOCAL __attribute__((visibility("hidden")))
#else
#define SEP_LOCAL
#endif
