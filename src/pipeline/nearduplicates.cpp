/*
 * Decides whether a good render repeats one kept before, by the distance between their scaled
 * features. judge asks isNear first and calls keep only when nothing is near, so a duplicate does
 * not become a reference for later renders. keep and isNear place features through the same scaled
 * and cellOf, which is what lets a lookup of neighbouring cells find a close pair.
 */
#include "nearduplicates.h"

#include "soundspace.h"
#include "verdict.h"

#include <cmath>

namespace {

// The features the cells are drawn over: loudness, centroid, flatness.
constexpr std::array<size_t, 3> kCellFeatures{0, 1, 3};

} // namespace

std::vector<double> NearDuplicates::scaled(const WorkerClient::Program& render)
{
    // Each feature in its audible steps, so that the distance is the plain Euclidean one.
    static const QList<double> steps = SoundSpace::featureFloors();
    const QList<double> v = render.features.vector();
    std::vector<double> out(size_t(v.size()));
    for (qsizetype d = 0; d < v.size(); ++d)
        out[size_t(d)] = v[d] / (d < steps.size() ? steps[d] : 1.0);
    return out;
}

NearDuplicates::Cell NearDuplicates::cellOf(const std::vector<double>& v)
{
    Cell cell{};
    for (size_t k = 0; k < kCellFeatures.size(); ++k) {
        const double x = kCellFeatures[k] < v.size() ? v[kCellFeatures[k]] : 0.0;
        // floor keeps the cells equally wide below zero: -0.4 thresholds falls in cell -1, 0.4 in
        // cell 0.
        cell[k] = long(std::floor(x / Verdict::kNearDuplicateDistance));
    }
    return cell;
}

bool NearDuplicates::isNear(const WorkerClient::Program& render) const
{
    if (!render.hasFeatures || kept.empty())
        return false;
    const std::vector<double> v = scaled(render);
    const double limit = Verdict::kNearDuplicateDistance * Verdict::kNearDuplicateDistance;
    const Cell centre = cellOf(v);
    for (int n = 0; n < 27; ++n) {
        // n counts in base 3, one digit for each axis: 0 is (-1, -1, -1), 13 the centre itself, 26
        // (1, 1, 1).
        const Cell cell{centre[0] + n % 3 - 1, centre[1] + n / 3 % 3 - 1, centre[2] + n / 9 - 1};
        const auto found = kept.find(cell);
        if (found == kept.end())
            continue;
        for (const std::vector<double>& other : found->second) {
            double sum = 0.0;
            for (size_t d = 0; d < v.size() && d < other.size() && sum < limit; ++d)
                sum += (v[d] - other[d]) * (v[d] - other[d]);
            if (sum < limit)
                return true;
        }
    }
    return false;
}

void NearDuplicates::keep(const WorkerClient::Program& render)
{
    if (!render.hasFeatures || render.verdict != Verdict::Kind::Ok)
        return;
    std::vector<double> v = scaled(render);
    kept[cellOf(v)].push_back(std::move(v));
    ++count;
}

bool NearDuplicates::judge(WorkerClient::Program& render, const NearDuplicates* earlier)
{
    if (render.verdict != Verdict::Kind::Ok)
        return false;
    if (isNear(render) || (earlier && earlier->isNear(render))) {
        render.verdict = Verdict::Kind::Duplicate;
        return true;
    }
    // With a program kept at 0 and a threshold of 1, one at 0.8 is a duplicate and is not kept, so
    // one at 1.6 still counts as new.
    keep(render);
    return false;
}
