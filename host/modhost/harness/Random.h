// A small deterministic generator (splitmix), so that a seed names a
// session: the checks draw their scripts, cuts and stimuli from it, and the
// same seed gives the same bits on every target.
#pragma once

#include <cstdint>

namespace modhost {

class Random {
public:
    explicit Random(uint32_t seed)
        : state(seed * 0x9E3779B97F4A7C15ull + 1)
    {
    }
    uint32_t next();
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : next() % bound; }
    // A double in [0, 1), from 32 of the generator's bits.
    double unit() { return next() * (1.0 / 4294967296.0); }

private:
    uint64_t state;
};

// The same mixing, stateless: 32 bits that depend on every bit of `key`.
uint32_t mixBits(uint64_t key);

} // namespace modhost
