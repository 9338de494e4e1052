#pragma once

// A diverse set: each program of a batch is drawn `factor` times, every candidate is listened
// to, and the batch keeps the candidates that differ most from each other among the good ones
// (SoundSpace's farthest-point pick, seeded, so that a seed repeats the choice).

#include "generationrun.h"

#include <QList>
#include <cstdint>

class DiverseChoice
{
public:
    static constexpr int kMinFactor = 2;
    static constexpr int kMaxFactor = 16;
    static constexpr int kDefaultFactor = 4;

    struct Counts
    {
        std::uint64_t drawn = 0;      // candidates
        std::uint64_t rejected = 0;   // candidates still bad for their own sound
        std::uint64_t passedOver = 0; // good candidates (or duplicates) not kept
    };

    // The candidates of the programs: `factor` for each, in place order, the first of each its own
    // plain draw; candidate c's draws are c × (GenerationRun::kMaxRedraws + 1) onwards, so that
    // no two candidates share a draw.
    static QList<RunProgram> candidates(const QList<RunProgram>& places, int factor);
    // Fills the programs (their index and number stay) with the chosen candidates: the most
    // different good ones in candidate order, then, where too few are good, duplicates and then
    // bad ones, so that a program is never left empty. The seed draws the first pick.
    // `before` holds the feature vectors of programs kept earlier in the run: the choice keeps
    // away from them too, so that batches do not repeat each other's sounds.
    static Counts choose(QList<RunProgram>& places, const QList<RunProgram>& candidates,
                         std::uint64_t seed, const QList<QList<double>>& before = {});
};
