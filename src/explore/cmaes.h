#pragma once

// The covariance matrix adaptation evolution strategy (CMA-ES), as N. Hansen's tutorial "The CMA
// Evolution Strategy: A Tutorial" gives it, with an ask/tell interface: ask for a generation of
// points, evaluate them anywhere (in parallel), tell their costs. Box bounds: the strategy
// searches the unit cube of the box, folded back into it by reflection at the faces, so that
// every point asked for lies inside. Seeded by the portable engine: generation g draws from the
// stream (seed, g), so the same seed gives the same points on any machine. When the
// distribution has shrunk to nothing it starts again from a random point with twice the
// population (the tutorial's restart with increasing population), until the budget is spent.

#include <cstdint>
#include <memory>
#include <vector>

class CmaEs
{
public:
    struct Settings
    {
        int budget = 1000;      // evaluations
        double sigma = 0.3;     // the first step, as a share of each range
        int populationSize = 0; // 0: the tutorial's 4 + floor(3 ln n)
        std::uint64_t seed = 1;
    };

    // lower, upper: the box; start: the first mean (inside the box; empty: its centre).
    CmaEs(const std::vector<double>& lower, const std::vector<double>& upper,
          const std::vector<double>& start, const Settings& settings);
    ~CmaEs();
    CmaEs(const CmaEs&) = delete;
    CmaEs& operator=(const CmaEs&) = delete;

    int dimension() const;
    // The next generation's points (fewer at the end of the budget; none once done).
    std::vector<std::vector<double>> ask();
    // The costs of the points of the last ask, in their order; lower is better. Not-a-number
    // and infinity mean a point that failed: worst of all, never the best.
    void tell(const std::vector<double>& costs);
    // Ends the search: done() from now on, the best so far kept.
    void stop();
    bool done() const;

    int evaluations() const;
    int generation() const;
    int restarts() const;
    // The best point told so far, and its cost (infinity before any finite cost).
    const std::vector<double>& best() const;
    double bestCost() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
