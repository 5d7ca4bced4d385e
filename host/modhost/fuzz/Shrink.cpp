#include "fuzz/Shrink.h"

#include <sep/abi/Events.h>

#include <algorithm>

namespace modhost {

bool playableScript(const FuzzScript& script)
{
    int32_t block = script.blockSize;
    bool soundRate = soundSampleRate(script.sampleRate);
    for (const FuzzStep& step : script.steps) {
        if (step.kind == FuzzStep::Open) {
            block = script.blockSize;
            soundRate = soundSampleRate(script.sampleRate);
        } else if (step.kind == FuzzStep::BlockSize) {
            block = step.number;
        } else if (step.kind == FuzzStep::SampleRate) {
            soundRate = soundSampleRate(step.rate);
        } else if (step.kind == FuzzStep::Process) {
            if (!soundRate || !soundBlockSize(block) || step.number < 0 || step.number > block)
                return false;
        }
    }
    return true;
}

namespace {

class Shrinker {
public:
    Shrinker(const FuzzScript& failing, const StillFails& stillFails,
        std::chrono::steady_clock::time_point deadline, ShrinkStats& stats)
        : best(failing)
        , stillFails(stillFails)
        , deadline(deadline)
        , stats(stats)
    {
    }

    FuzzScript run()
    {
        bool helped = true;
        while (helped && !timeUp()) {
            helped = false;
            helped = dropChunks() || helped;
            helped = mergeBlocks() || helped;
            helped = shortenBlocks() || helped;
            helped = simplifyValues() || helped;
        }
        return best;
    }

private:
    bool timeUp()
    {
        if (std::chrono::steady_clock::now() < deadline)
            return false;
        stats.outOfTime = true;
        return true;
    }

    // Keeps `candidate` when it is playable and still fails.
    bool attempt(const FuzzScript& candidate)
    {
        if (timeUp() || !playableScript(candidate))
            return false;
        ++stats.tries;
        if (!stillFails(candidate))
            return false;
        ++stats.kept;
        best = candidate;
        return true;
    }

    bool dropChunks()
    {
        bool helped = false;
        for (size_t chunk = std::max<size_t>(best.steps.size() / 2, 1); chunk >= 1; chunk /= 2) {
            size_t at = 0;
            while (at < best.steps.size() && !timeUp()) {
                FuzzScript candidate = best;
                const size_t end = std::min(at + chunk, candidate.steps.size());
                candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(at),
                    candidate.steps.begin() + static_cast<std::ptrdiff_t>(end));
                if (attempt(candidate))
                    helped = true; // the same place now holds what came after
                else
                    at += chunk;
            }
            if (chunk == 1)
                break;
        }
        return helped;
    }

    bool mergeBlocks()
    {
        bool helped = false;
        for (size_t i = 0; i + 1 < best.steps.size() && !timeUp();) {
            const FuzzStep& a = best.steps[i];
            const FuzzStep& b = best.steps[i + 1];
            if (a.kind != FuzzStep::Process || b.kind != FuzzStep::Process || a.number == 0 ||
                b.number == 0) {
                ++i;
                continue;
            }
            FuzzScript candidate = best;
            candidate.steps[i].number += b.number;
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            if (attempt(candidate))
                helped = true;
            else
                ++i;
        }
        return helped;
    }

    bool shortenBlocks()
    {
        bool helped = false;
        for (size_t i = 0; i < best.steps.size() && !timeUp(); ++i) {
            if (best.steps[i].kind != FuzzStep::Process || best.steps[i].number <= 1)
                continue;
            for (const int32_t frames : {1, best.steps[i].number / 2}) {
                FuzzScript candidate = best;
                candidate.steps[i].number = frames;
                if (frames < best.steps[i].number && attempt(candidate)) {
                    helped = true;
                    break;
                }
            }
        }
        return helped;
    }

    // One field toward zero: to zero itself, else halfway.
    template <class Field> bool towardZero(Field field)
    {
        FuzzScript candidate = best;
        auto& value = field(candidate);
        if (value == 0)
            return false;
        const auto was = value;
        value = 0;
        if (attempt(candidate))
            return true;
        candidate = best;
        auto& half = field(candidate);
        half = was / 2;
        return half != was && attempt(candidate);
    }

    bool simplifyValues()
    {
        bool helped = false;
        helped = towardZero([](FuzzScript& s) -> uint32_t& { return s.startTime; }) || helped;
        for (size_t i = 0; i < best.steps.size() && !timeUp(); ++i) {
            const FuzzStep::Kind kind = best.steps[i].kind;
            if (kind == FuzzStep::Queue) {
                helped = towardZero(
                             [i](FuzzScript& s) -> int32_t& { return s.steps[i].event.param2; }) ||
                    helped;
                helped = towardZero(
                             [i](FuzzScript& s) -> int32_t& { return s.steps[i].event.param1; }) ||
                    helped;
                // A delay is signed: a stale event's is below 0.
                helped = towardZero([i](FuzzScript& s) -> int32_t& {
                    return reinterpret_cast<int32_t&>(s.steps[i].event.timeStamp);
                }) ||
                    helped;
            } else if (kind == FuzzStep::Resume) {
                helped = towardZero([i](FuzzScript& s) -> int32_t& { return s.steps[i].number; }) ||
                    helped;
            }
        }
        return helped;
    }

    FuzzScript best;
    const StillFails& stillFails;
    std::chrono::steady_clock::time_point deadline;
    ShrinkStats& stats;
};

} // namespace

FuzzScript shrinkScript(const FuzzScript& failing, const StillFails& stillFails,
    std::chrono::steady_clock::time_point deadline, ShrinkStats& stats)
{
    return Shrinker(failing, stillFails, deadline, stats).run();
}

} // namespace modhost
