#include "harness/Random.h"

namespace modhost {

uint32_t mixBits(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 16);
}

uint32_t Random::next() { return mixBits(state += 0x9E3779B97F4A7C15ull); }

} // namespace modhost
