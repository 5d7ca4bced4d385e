// Shrinks a failing script to a small one that still fails the same way.
// Each step tries smaller scripts and keeps the first one that still breaks
// the same rule (or crashes, or hangs, as the script did): chunks of steps
// dropped, from half the script down to single steps; neighbouring blocks
// merged; blocks shortened; values moved toward zero (the update's value,
// its status, its delay, a resume's frames, the clock's start, the extra
// pins the host counts). It goes round until no step helps, or until its
// time is up.
#pragma once

#include "fuzz/FuzzScript.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace modhost {

// Whether a candidate still fails the same way.
using StillFails = std::function<bool(const FuzzScript& candidate)>;

// Whether a host may play the script: no block longer than the last block
// size announced (at open, or by a step), none before a sound one once an
// odd one was announced.
bool playableScript(const FuzzScript& script);

struct ShrinkStats {
    uint32_t tries = 0; // candidates played
    uint32_t kept = 0; // that still failed
    bool outOfTime = false;
};

FuzzScript shrinkScript(const FuzzScript& failing, const StillFails& stillFails,
    std::chrono::steady_clock::time_point deadline, ShrinkStats& stats);

} // namespace modhost
