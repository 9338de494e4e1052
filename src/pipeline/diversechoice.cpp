#include "diversechoice.h"

#include "soundfeatures.h"
#include "soundspace.h"

#include <algorithm>

QList<RunProgram> DiverseChoice::candidates(const QList<RunProgram>& places, int factor)
{
    QList<RunProgram> pool;
    pool.reserve(places.size() * factor);
    for (const RunProgram& place : places) {
        for (int c = 0; c < factor; ++c) {
            RunProgram candidate;
            candidate.index = place.index;
            candidate.number = place.number;
            candidate.stream = place.drawnFrom();
            candidate.firstDraw = std::uint32_t(c) * (GenerationRun::kMaxRedraws + 1);
            pool.append(candidate);
        }
    }
    return pool;
}

DiverseChoice::Counts DiverseChoice::choose(QList<RunProgram>& places,
                                            const QList<RunProgram>& candidates, std::uint64_t seed,
                                            const QList<QList<double>>& before)
{
    Counts counts;
    counts.drawn = std::uint64_t(candidates.size());
    // The space of every candidate that is not bad: the good ones, and the duplicates that fill
    // in where too few are good.
    QList<int> kept;   // candidates in the space, by position there
    QList<int> good;   // positions of the good ones
    QList<int> copies; // positions of the duplicates
    QList<QList<double>> vectors = before;
    QList<int> earlier;
    for (int k = 0; k < before.size(); ++k)
        earlier.append(k);
    for (int k = 0; k < candidates.size(); ++k) {
        const WorkerClient::Program& render = candidates.at(k).render;
        if (GenerationRun::isBad(render)) {
            ++counts.rejected;
            continue;
        }
        (GenerationRun::isDuplicate(render) ? copies : good).append(int(vectors.size()));
        kept.append(k);
        // A good render always has features; one without them sits at the space's origin.
        vectors.append(render.hasFeatures ? render.features.vector()
                                          : QList<double>(SoundFeatures::kVectorSize, 0.0));
    }
    const SoundSpace space(vectors);
    // Each batch draws its first pick from a stream of its own.
    const std::uint64_t mixed =
        seed ^ (places.isEmpty() ? 0 : places.constFirst().index * 0x9E3779B97F4A7C15ull);
    const int wanted = int(places.size());
    QList<int> picked = good.size() <= wanted ? good : space.farthest(wanted, mixed, good, earlier);
    // Too few good ones: the duplicates farthest from them, then bad ones (left out).
    if (picked.size() < wanted && !copies.isEmpty())
        picked += space.farthest(wanted - int(picked.size()), mixed, copies, earlier + picked);
    QList<int> chosen;
    for (int position : std::as_const(picked))
        chosen.append(kept.at(position - int(before.size())));
    std::sort(chosen.begin(), chosen.end());
    for (int k = 0; k < candidates.size() && chosen.size() < wanted; ++k)
        if (GenerationRun::isBad(candidates.at(k).render))
            chosen.append(k);
    for (qsizetype s = 0; s < places.size() && s < chosen.size(); ++s) {
        const RunProgram& from = candidates.at(chosen.at(s));
        RunProgram& place = places[s];
        place.stream = from.drawnFrom();
        place.firstDraw = from.firstDraw;
        place.redraw = from.redraw;
        place.values = from.values;
        place.render = from.render;
        place.judged = from.judged;
        place.history = from.history;
        place.nearDuplicate = from.nearDuplicate;
    }
    std::uint64_t keptGood = 0;
    for (qsizetype s = 0; s < places.size() && s < chosen.size(); ++s)
        keptGood += GenerationRun::isBad(candidates.at(chosen.at(s)).render) ? 0 : 1;
    counts.passedOver = counts.drawn - counts.rejected - keptGood;
    return counts;
}
