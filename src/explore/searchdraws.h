#pragma once

// The draws the searches share, from the portable engine so that a seed gives the same points
// on any machine: standard normal and uniform variates, and a Latin hypercube of the unit cube.

#include "portableengine.h"

#include <cstdint>
#include <vector>

class SearchDraws
{
public:
    SearchDraws(std::uint64_t seed, std::uint32_t stream) : engine(seed, stream) {}
    // Box-Muller, one pair at a time.
    double gaussian();
    // Inside (0, 1): never 0, never 1.
    double uniform();

    // count points in dimension coordinates: each coordinate takes each of count equal slices
    // of 0 … 1 once.
    static std::vector<std::vector<double>>
    latinHypercube(int count, int dimension, std::uint64_t seed, std::uint32_t stream);

private:
    PortableEngine engine;
    bool spare = false;
    double kept = 0.0;
};
