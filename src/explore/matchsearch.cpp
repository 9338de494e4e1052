/*
 * Turns the recipe's rows into a bounded search problem and drives one of two optimisers over it.
 * The constructor splits the rows into fixed values and free coordinates, and freeIndex links the
 * two from then on. Each step asks the optimiser for points, expands them into full programs, has
 * the caller render them, and tells the resulting costs back in the order of the points. Exactly
 * one of cma and mutation is set, so the methods that reach the optimiser branch on cma.
 */
#include "matchsearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

MatchSearch::MatchSearch(const Recipe& table, const QList<bool>& keptRows,
                         const std::vector<float>& target, const Settings& searchSettings,
                         SoundDistance::Describe describe)
    : recipe(table), settings(searchSettings), distance(std::move(describe))
{
    std::vector<double> lower, upper, start;
    fixedValues.resize(recipe.size());
    for (int row = 0; row < recipe.size(); ++row) {
        const paramStruct& p = recipe.params.at(row);
        const bool keptRow = row < keptRows.size() && keptRows.at(row);
        const float low = std::min(p.min, p.max);
        const float high = std::max(p.min, p.max);
        // The order of these tests matters: a kept row wins over its mode, so even a Constant row
        // then takes now instead of val.
        if (keptRow) {
            fixedValues[row] = p.now;
        } else if (p.mode == Constant) {
            fixedValues[row] = p.val;
        } else if (p.mode == Normal) {
            // freeIndex, lower, upper and start grow together, so entry i of each describes the
            // same coordinate. A Normal row is searched over 0 to 1 whatever its min and max, and
            // its mid is clamped into that box.
            freeIndex.push_back(row);
            lower.push_back(0.0);
            upper.push_back(1.0);
            start.push_back(std::clamp(double(p.mid), 0.0, 1.0));
        } else if (low == high) {
            // A uniform row of no width has one value.
            fixedValues[row] = low;
        } else {
            freeIndex.push_back(row);
            lower.push_back(low);
            upper.push_back(high);
            start.push_back(0.5 * (double(low) + double(high)));
        }
    }
    if (int(freeIndex.size()) >= kManyRows) {
        MutationSearch::Settings many;
        many.budget = std::max(0, settings.budget);
        many.seed = settings.seed;
        mutation = std::make_unique<MutationSearch>(lower, upper, start, many);
    } else {
        CmaEs::Settings few;
        few.budget = std::max(0, settings.budget);
        few.seed = settings.seed;
        cma = std::make_unique<CmaEs>(lower, upper, start, few);
    }
    distance.setTarget(target);
}

MatchSearch::~MatchSearch() = default;

int MatchSearch::noteFor(double hz)
{
    // The negated comparison also catches not-a-number, which compares false with everything.
    if (!(hz > 0.0) || !std::isfinite(hz))
        return kDefaultNote;
    // An octave is 12 notes, so 220 Hz gives 69 - 12 = 57. A fundamental of 20000 Hz would be note
    // 135 and ends at 127.
    return int(std::clamp(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)), 0L, 127L));
}

QList<float> MatchSearch::program(const std::vector<double>& free) const
{
    QList<float> values = fixedValues;
    for (size_t i = 0; i < freeIndex.size() && i < free.size(); ++i)
        values[freeIndex[i]] = float(free[i]);
    return values;
}

bool MatchSearch::step(const Render& render)
{
    if (done())
        return false;
    const std::vector<std::vector<double>> points = cma ? cma->ask() : mutation->ask();
    if (points.empty())
        return false;
    QList<QList<float>> programs;
    programs.reserve(qsizetype(points.size()));
    for (const std::vector<double>& point : points)
        programs.append(program(point));
    const std::vector<std::optional<Rendered>> sounds = render(programs);
    // A render that gave nothing keeps infinity, as does any point beyond the end of a short
    // result list, so the optimiser still gets one cost per point.
    std::vector<double> costs(points.size(), std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < points.size(); ++i) {
        // bestAfter grows by one per point, failed ones included, so its size is the number of
        // renders so far.
        const int number = int(bestAfter.size()) + 1;
        if (i < sounds.size() && sounds[i]) {
            const Rendered& rendered = *sounds[i];
            costs[i] = rendered.traits ? distance.toTarget(rendered.sound, *rendered.traits).total
                                       : distance.toTarget(rendered.sound).total;
            if (std::isfinite(costs[i])) {
                // Compares the float programs, not the double points, since two different points
                // can round to the same program.
                const bool known = std::any_of(kept.cbegin(), kept.cend(), [&](const Kept& k) {
                    return k.values == programs.at(qsizetype(i));
                });
                if (!known)
                    kept.append({programs.at(qsizetype(i)), costs[i], number});
            }
        }
        const double before =
            bestAfter.empty() ? std::numeric_limits<double>::infinity() : bestAfter.back();
        // When the cost is not a number, std::min returns its first argument, so the curve keeps
        // the earlier best and never rises.
        bestAfter.push_back(std::min(before, costs[i]));
    }
    // Closest first; of two at the same distance, the one found first.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Kept& a, const Kept& b) { return a.distance < b.distance; });
    // The cut has to follow the sort, or closer programs found late would be lost. There is room
    // for one program even when keep is 0 or less.
    if (kept.size() > std::max(1, settings.keep))
        kept.resize(std::max(1, settings.keep));
    if (cma)
        cma->tell(costs);
    else
        mutation->tell(costs);
    lastCosts = costs;
    return !done();
}

void MatchSearch::run(const Render& render, const std::function<bool()>& stopRequested)
{
    while (!done()) {
        if (stopRequested && stopRequested()) {
            stop();
            break;
        }
        step(render);
    }
}

void MatchSearch::stop()
{
    if (cma)
        cma->stop();
    else
        mutation->stop();
}

bool MatchSearch::done() const
{
    return cma ? cma->done() : mutation->done();
}

int MatchSearch::renders() const
{
    return int(bestAfter.size());
}

int MatchSearch::freeRows() const
{
    return int(freeIndex.size());
}

QList<MatchSearch::Kept> MatchSearch::best() const
{
    return kept;
}

QList<double> MatchSearch::trace() const
{
    QList<double> result;
    // at counts renders from 1 while bestAfter is indexed from 0. After 250 renders the loop gives
    // the values at 100 and 200 and the check below adds the one at 250; after 200 renders the
    // check adds nothing.
    for (size_t at = kTraceStep; at <= bestAfter.size(); at += kTraceStep)
        result.append(bestAfter[at - 1]);
    if (!bestAfter.empty() && bestAfter.size() % kTraceStep != 0)
        result.append(bestAfter.back());
    return result;
}

const std::vector<double>& MatchSearch::curve() const
{
    return bestAfter;
}
