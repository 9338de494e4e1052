/*
 * Derives normal variates and stratified point sets from one engine, each draw passing through
 * uniform(). gaussian() makes two values at a time and holds the second for its next call, so the
 * order in which callers mix the two kinds of draw shapes the sequence. latinHypercube runs on a
 * generator of its own and disturbs no other.
 */
#include "searchdraws.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double SearchDraws::gaussian()
{
    if (spare) {
        spare = false;
        return kept;
    }
    const double u1 = uniform();
    const double u2 = uniform();
    // uniform() never gives 0, so the logarithm stays finite.
    const double radius = std::sqrt(-2.0 * std::log(u1));
    kept = radius * std::sin(2.0 * M_PI * u2);
    spare = true;
    return radius * std::cos(2.0 * M_PI * u2);
}

double SearchDraws::uniform()
{
    // (k + 0.5) / 2^32
    return (double(engine.next()) + 0.5) / 4294967296.0;
}

std::vector<std::vector<double>>
SearchDraws::latinHypercube(int count, int dimension, std::uint64_t seed, std::uint32_t stream)
{
    SearchDraws random(seed, stream);
    std::vector<std::vector<double>> points(size_t(std::max(0, count)),
                                            std::vector<double>(size_t(std::max(0, dimension))));
    std::vector<int> slices(points.size());
    for (int i = 0; i < dimension; ++i) {
        std::iota(slices.begin(), slices.end(), 0);
        // Fisher-Yates, so that the order does not depend on the library's shuffle.
        for (int k = count - 1; k > 0; --k)
            std::swap(slices[size_t(k)],
                      slices[size_t(std::min(k, int(random.uniform() * (k + 1))))]);
        // The draw places the point inside its slice: with count = 4, slice 2 gives a value
        // between 0.5 and 0.75.
        for (int k = 0; k < count; ++k)
            points[size_t(k)][size_t(i)] = (slices[size_t(k)] + random.uniform()) / count;
    }
    return points;
}
