#include "nearduplicates.h"

#include "soundspace.h"
#include "verdict.h"

#include <cmath>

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

long NearDuplicates::bucketOf(double loudness)
{
    return long(std::floor(loudness / Verdict::kNearDuplicateDistance));
}

bool NearDuplicates::isNear(const WorkerClient::Program& render) const
{
    if (!render.hasFeatures || kept.empty())
        return false;
    const std::vector<double> v = scaled(render);
    if (v.empty())
        return false;
    const double limit = Verdict::kNearDuplicateDistance * Verdict::kNearDuplicateDistance;
    const long bucket = bucketOf(v.front());
    for (long b = bucket - 1; b <= bucket + 1; ++b) {
        const auto found = kept.find(b);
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
    if (v.empty())
        return;
    kept[bucketOf(v.front())].push_back(std::move(v));
    ++count;
}

bool NearDuplicates::judge(WorkerClient::Program& render)
{
    if (render.verdict != Verdict::Kind::Ok)
        return false;
    if (isNear(render)) {
        render.verdict = Verdict::Kind::Duplicate;
        return true;
    }
    keep(render);
    return false;
}
