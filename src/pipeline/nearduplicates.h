#pragma once

// The near-duplicates of a run: a good program whose features lie closer to a program kept
// before it than Verdict::kNearDuplicateDistance (in audible steps, SoundSpace) is the same sound
// and is judged "duplicate", as a bit-identical repeat is. Every program kept is remembered, so
// that each is compared with all the earlier ones of the run, whatever batch they came in.

#include "workerclient.h"

#include <QList>
#include <array>
#include <map>
#include <vector>

class NearDuplicates
{
public:
    // True when the render has features and sounds as a kept program does.
    bool isNear(const WorkerClient::Program& render) const;
    // Remembers a good render's features (one without them is never compared).
    void keep(const WorkerClient::Program& render);
    // A good render near a kept one (here, or in `earlier` when given) becomes a duplicate; any
    // other good one is kept here. True when it was marked.
    bool judge(WorkerClient::Program& render, const NearDuplicates* earlier = nullptr);
    int keptCount() const { return count; }

private:
    using Cell = std::array<long, 3>;
    static std::vector<double> scaled(const WorkerClient::Program& render);
    static Cell cellOf(const std::vector<double>& v);

    // By cells of the threshold's size over three features (loudness, centroid, flatness): a
    // pair that far apart in any one of them is never near, so only the neighbouring cells are
    // compared, and a long run is not compared pair by pair.
    std::map<Cell, std::vector<std::vector<double>>> kept;
    int count = 0;
};
