/*
 * Minimises a cost over a box by keeping one parent point and moving it to the best point of a
 * generation when that improves on it, or, once the design is used up, merely equals it. The work
 * happens in the unit cube; ask's result and bestPoint are mapped to the box. ask hands out the
 * precomputed design in batches and afterwards draws children of the parent. tell pairs costs with
 * the points stored in asked and counts the evaluations that done compares with the budget. Each
 * ask needs its tell before the next one, because ask clears asked.
 */
#include "mutationsearch.h"

#include "searchdraws.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kDesignStream = 0xC0000000u; // apart from the generations' streams
constexpr double kSmallestStep = 0.005;
constexpr double kLargestStep = 0.3;

// Folds a coordinate into [0, 1] by reflection at the faces.
double reflect(double y)
{
    // Reflection repeats with period 2, so fmod leaves a value from 0 up to 2 and the upper half
    // is mirrored back: 1.2 becomes 0.8 and -0.3 becomes 0.3. Clamping would pile points up on the
    // faces instead.
    double t = std::fmod(std::fabs(y), 2.0);
    return t > 1.0 ? 2.0 - t : t;
}
} // namespace

struct MutationSearch::Private
{
    int n = 0;
    int lambda = 0;
    Settings settings;
    std::vector<double> lower, range;
    std::vector<double> parent;    // the best point in the unit cube (or the start)
    double parentCost = kInfinity; // its cost
    // Empty until a finite cost has been told.
    std::vector<double> bestPoint; // in the box
    int evaluations = 0;
    int generation = 0;
    bool stopped = false;
    std::vector<std::vector<double>> design;
    // Counts the design points already told: it advances in tell, not in ask.
    size_t designAsked = 0;
    std::vector<std::vector<double>> asked; // in the unit cube

    bool exploring() const { return designAsked < design.size(); }

    std::vector<double> toBox(const std::vector<double>& u) const
    {
        std::vector<double> x(u.size());
        for (size_t i = 0; i < u.size(); ++i)
            x[i] = lower[i] + range[i] * u[i];
        return x;
    }

    std::vector<double> child(SearchDraws& random) const
    {
        std::vector<double> u = parent;
        const double p = std::min(1.0, settings.changed / n);
        bool any = false;
        // Each coordinate changes with probability p; for changed = 2 and n = 40 that is 0.05. A
        // pass that changed nothing is repeated, since such a child would spend an evaluation on
        // the parent again.
        while (!any) {
            for (int i = 0; i < n; ++i) {
                if (random.uniform() >= p)
                    continue;
                any = true;
                if (random.uniform() < settings.redraw) {
                    u[size_t(i)] = random.uniform();
                } else {
                    // A uniform draw near 0 gives a step of 0.005, 0.5 gives about 0.039 and near
                    // 1 gives 0.3, as fractions of the coordinate's range.
                    const double step =
                        kSmallestStep * std::pow(kLargestStep / kSmallestStep, random.uniform());
                    u[size_t(i)] = reflect(u[size_t(i)] + step * random.gaussian());
                }
            }
        }
        return u;
    }
};

MutationSearch::MutationSearch(const std::vector<double>& lower, const std::vector<double>& upper,
                               const std::vector<double>& start, const Settings& settings)
    : d(std::make_unique<Private>())
{
    d->n = int(std::min(lower.size(), upper.size()));
    d->settings = settings;
    for (int i = 0; i < d->n; ++i) {
        const double low = std::min(lower[size_t(i)], upper[size_t(i)]);
        const double high = std::max(lower[size_t(i)], upper[size_t(i)]);
        d->lower.push_back(low);
        d->range.push_back(high - low);
        const double x = size_t(i) < start.size() ? start[size_t(i)] : low + 0.5 * (high - low);
        // A coordinate of no width would divide by zero here. It gets 0.5, and toBox returns low
        // for it whatever its value, because its range is 0.
        d->parent.push_back(high > low ? std::clamp((x - low) / (high - low), 0.0, 1.0) : 0.5);
    }
    // For n = 41, 3 ln 41 is about 11.1, which makes 15 children. The max keeps the logarithm
    // defined when n is 0.
    d->lambda = settings.populationSize > 0
                    ? settings.populationSize
                    : 4 + int(std::floor(3.0 * std::log(std::max(1, d->n))));
    const double share = std::clamp(settings.explore, 0.0, 1.0);
    // The share is rounded to whole generations: a budget of 1000, a share of 0.1 and 15 children
    // give 6.67, so 7 batches and 105 points. A share that rounds to no batches leaves the search
    // to begin from start.
    const int batches = int(std::lround(share * std::max(0, settings.budget) / d->lambda));
    const int count = std::min(std::max(0, settings.budget), batches * d->lambda);
    if (d->n > 0 && count > 0)
        d->design = SearchDraws::latinHypercube(count, d->n, settings.seed, kDesignStream);
}

MutationSearch::~MutationSearch() = default;

int MutationSearch::dimension() const
{
    return d->n;
}

std::vector<std::vector<double>> MutationSearch::ask()
{
    d->asked.clear();
    std::vector<std::vector<double>> points;
    if (done())
        return points;
    // done() was false, so the budget exceeds the evaluations and the difference is positive
    // before it becomes unsigned.
    const size_t left = size_t(d->settings.budget - d->evaluations);
    // Without coordinates there is a single, empty point to evaluate; tell ends the search after
    // it.
    if (d->n == 0) {
        d->asked.emplace_back();
    } else if (d->exploring()) {
        const size_t count = std::min({size_t(d->lambda), d->design.size() - d->designAsked, left});
        for (size_t k = 0; k < count; ++k)
            d->asked.push_back(d->design[d->designAsked + k]);
    } else {
        // A new generator per generation, on the stream of that number, so its draws do not depend
        // on how many numbers earlier generations used.
        SearchDraws random(d->settings.seed, std::uint32_t(d->generation));
        const size_t count = std::min(size_t(d->lambda), left);
        for (size_t k = 0; k < count; ++k)
            d->asked.push_back(d->child(random));
    }
    for (const std::vector<double>& u : d->asked)
        points.push_back(d->toBox(u));
    return points;
}

void MutationSearch::tell(const std::vector<double>& costs)
{
    const size_t count = std::min(costs.size(), d->asked.size());
    if (count == 0)
        return;
    // The first of the generation's best; after the first phase, one as good as the parent
    // replaces it too (a plateau is crossed by such neutral moves).
    size_t chosen = count;
    // chosen == count means none chosen yet. If every cost failed it stays so and the parent is
    // untouched, though the evaluations below still count.
    for (size_t k = 0; k < count; ++k)
        if (std::isfinite(costs[k]) && (chosen == count || costs[k] < costs[chosen]))
            chosen = k;
    if (chosen < count &&
        (costs[chosen] < d->parentCost || (costs[chosen] == d->parentCost && !d->exploring()))) {
        // On a tie only the parent moves; bestPoint stays at the first point that reached this
        // cost.
        if (costs[chosen] < d->parentCost)
            d->bestPoint = d->toBox(d->asked[chosen]);
        d->parentCost = costs[chosen];
        d->parent = d->asked[chosen];
    }
    d->evaluations += int(count);
    ++d->generation;
    // This has to come after the parent test, which asks exploring() about the generation just
    // told. Advancing first would let the last design batch win ties.
    if (d->exploring())
        d->designAsked += count;
    if (d->n == 0)
        d->stopped = true;
    d->asked.clear();
}

void MutationSearch::stop()
{
    d->stopped = true;
}

bool MutationSearch::done() const
{
    return d->stopped || d->evaluations >= d->settings.budget;
}

int MutationSearch::evaluations() const
{
    return d->evaluations;
}

int MutationSearch::generation() const
{
    return d->generation;
}

bool MutationSearch::exploring() const
{
    return d->exploring();
}

const std::vector<double>& MutationSearch::best() const
{
    return d->bestPoint;
}

double MutationSearch::bestCost() const
{
    return d->parentCost;
}
