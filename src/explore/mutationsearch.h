#pragma once

// An elitist search for many coordinates of which few matter at a time: after a first share of
// the budget spent on a Latin hypercube, each generation's children are the best point so far
// with a few coordinates changed (on average `changed` of them, at least one): most by a normal
// step whose size is drawn between 0.5 % and 30 % of the range (log-uniform, so that both
// coarse and fine moves are tried at every stage), some drawn anew over the whole range (a
// stepped parameter's other values). A child as good as the best replaces it. The same ask/tell
// interface as CmaEs; generation g draws from the portable engine's stream (seed, g).

#include <cstdint>
#include <memory>
#include <vector>

class MutationSearch
{
public:
    struct Settings
    {
        int budget = 1000;      // evaluations
        int populationSize = 0; // children a generation; 0: 4 + floor(3 ln n), as CMA-ES's
        std::uint64_t seed = 1;
        double explore = 0.1; // the share of the budget first drawn across the box
        double changed = 2.0; // coordinates a child changes, on average
        double redraw = 0.3;  // the share of the changes drawn anew over the whole range
    };

    // lower, upper: the box; start: the first best (inside the box; empty: its centre), used
    // when there is no first phase or none of its draws succeeds.
    MutationSearch(const std::vector<double>& lower, const std::vector<double>& upper,
                   const std::vector<double>& start, const Settings& settings);
    ~MutationSearch();
    MutationSearch(const MutationSearch&) = delete;
    MutationSearch& operator=(const MutationSearch&) = delete;

    int dimension() const;
    std::vector<std::vector<double>> ask();
    // Not-a-number and infinity mean a point that failed: never the best.
    void tell(const std::vector<double>& costs);
    void stop();
    bool done() const;

    int evaluations() const;
    int generation() const;
    bool exploring() const;
    const std::vector<double>& best() const;
    double bestCost() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
