#pragma once

// The next generation from the programs the musician marked: each child takes two parents at
// random, each parameter from one or the other (uniform crossover), then moves some parameters by
// a bell-shaped step. Child k of a run draws from its own stream (the portable engine seeded with
// the run's seed and k), so that it is the same on any machine and however the run is split.

#include "recipe.h"

#include <QList>
#include <QString>
#include <cstdint>

class KelRandom;

class Breeder
{
public:
    static constexpr double kDefaultRate = 0.2;
    static constexpr double kDefaultAmount = 0.1;

    struct Child
    {
        QList<float> values;
        // Indexes into the parents; second is -1 when there was one parent (mutation only).
        int first = -1;
        int second = -1;
    };

    // parents: each marked program's values, one per row of the recipe.
    Breeder(const Recipe& recipe, const QList<QList<float>>& parents, std::uint64_t seed,
            double rate = kDefaultRate, double amount = kDefaultAmount);

    // Rows kept at the plug-in's value (true = never changes), beside the constant rows.
    void setKeptRows(const QList<bool>& kept);

    // Empty when the breed can be made; otherwise what stops it, in the user's words.
    QString problem() const;

    // Child k (from 1) and its redraw j (0 = the first draw).
    Child child(std::uint64_t k, std::uint32_t redraw = 0) const;
    // Children first … first + count - 1.
    QList<Child> children(std::uint64_t first, int count) const;

    // A row that breeding never changes: a constant row, or one kept at the plug-in's value.
    bool isFixed(int row) const;
    // The interval a moved value is clamped to: min … max for a uniform row, 0 … 1 for a normal
    // one.
    static void bounds(const paramStruct& row, float* low, float* high);

private:
    Recipe table;
    QList<QList<float>> parentValues;
    QList<bool> keptRows;
    std::uint64_t runSeed;
    double mutationRate;
    double mutationAmount;
};
