#pragma once

// The search for the program of a plug-in that sounds closest to a target over the rows the
// recipe leaves free: CMA-ES for a few rows, the mutation search for many (kManyRows and more),
// each generation rendered at once by the caller (the worker's parallel slots), judged by the
// distance to the target. Keeps the best programs and the best distance against the renders
// spent; stops at any time, keeping the best so far.

#include "cmaes.h"
#include "mutationsearch.h"
#include "recipe.h"
#include "sounddistance.h"

#include <QList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MatchSearch
{
public:
    static constexpr int kDefaultBudget = 1000;
    static constexpr int kTraceStep = 100;
    static constexpr int kDefaultNote = 60;
    // From this many free rows on, the mutation search: CMA-ES cannot learn its covariance
    // within a budget of renders there (measured on amsynth's 41 rows by bench_match).
    static constexpr int kManyRows = 16;

    // The MIDI note nearest to a fundamental (equal temperament, A4 = 440 Hz = 69), within
    // 0 … 127; kDefaultNote when there is no fundamental.
    static int noteFor(double hz);

    struct Settings
    {
        int budget = kDefaultBudget; // renders, the failed ones too
        int keep = 1;                // how many of the best programs are kept
        std::uint64_t seed = 1;
    };
    struct Rendered
    {
        std::vector<float> sound; // mono, 48 kHz
        // Its loudness and MFCCs when the renderer measured them (the worker does); else the
        // distance's Describe measures them.
        std::optional<SoundDistance::Traits> traits;
    };
    // Renders programs (every parameter's value each) and gives each one's sound in their
    // order; none for a program judged broken, crashed or hung. A generation comes in one
    // call, so that its programs can be rendered side by side.
    using Render =
        std::function<std::vector<std::optional<Rendered>>(const QList<QList<float>>& programs)>;

    struct Kept
    {
        QList<float> values;
        double distance = 0.0;
        int render = 0; // which render found it, from 1
    };

    // kept: rows held at the plug-in's value (paramStruct::now), beside the constant rows.
    MatchSearch(const Recipe& recipe, const QList<bool>& kept, const std::vector<float>& target,
                const Settings& settings,
                SoundDistance::Describe describe = SoundDistance::soundFeatures());
    ~MatchSearch();
    MatchSearch(const MatchSearch&) = delete;
    MatchSearch& operator=(const MatchSearch&) = delete;

    // One generation: asked, rendered, judged, told. False once the search is done.
    bool step(const Render& render);
    // Steps until done or until stopRequested says so (asked between generations).
    void run(const Render& render, const std::function<bool()>& stopRequested = {});
    void stop();
    bool done() const;

    int renders() const;
    int freeRows() const;
    // The best programs, closest first, at most Settings::keep, no two alike.
    QList<Kept> best() const;
    // The best distance after each kTraceStep renders, and after the last one (infinity until a
    // render succeeds).
    QList<double> trace() const;
    // The best distance after every render, for a chart.
    const std::vector<double>& curve() const;
    // Each render's distance in the last generation, in its order; infinity for a render that
    // could not be compared.
    const std::vector<double>& lastDistances() const { return lastCosts; }

private:
    QList<float> program(const std::vector<double>& free) const;

    Recipe recipe;
    Settings settings;
    QList<float> fixedValues;   // every row's value when fixed
    std::vector<int> freeIndex; // the rows searched, in order
    std::unique_ptr<CmaEs> cma;
    std::unique_ptr<MutationSearch> mutation;
    SoundDistance distance;
    QList<Kept> kept;
    std::vector<double> bestAfter;
    std::vector<double> lastCosts;
};
