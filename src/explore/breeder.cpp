/*
 * Breeds parameter sets by mixing the values of two parents row by row and nudging some of the
 * results. The constructor only stores its input; problem checks it, and child runs that check
 * again before it indexes any parent. Each child builds its own random engine from the seed, its
 * number and the redraw, so children share no random state and can be made in any order.
 */
#include "breeder.h"

#include "kelrandom.h"
#include "portableengine.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <memory>

Breeder::Breeder(const Recipe& recipe, const QList<QList<float>>& parents, std::uint64_t seed,
                 double rate, double amount)
    : table(recipe), parentValues(parents), runSeed(seed), mutationRate(rate),
      mutationAmount(amount)
{
}

void Breeder::setKeptRows(const QList<bool>& rows)
{
    keptRows = rows;
}

QString Breeder::problem() const
{
    if (parentValues.isEmpty())
        return QCoreApplication::translate("Breeder", "No program is marked as a parent.");
    for (int i = 0; i < parentValues.size(); ++i) {
        if (parentValues.at(i).size() != table.size())
            return QCoreApplication::translate(
                       "Breeder", "Parent %1 has %2 values; the plug-in has %3 parameters.")
                .arg(i + 1)
                .arg(parentValues.at(i).size())
                .arg(table.size());
    }
    // The negated range test also rejects NaN, which a plain "less than 0 or greater than 1" would
    // let through.
    if (!(mutationRate >= 0.0 && mutationRate <= 1.0))
        return QCoreApplication::translate("Breeder", "The rate must lie between 0 and 1.");
    if (!(mutationAmount >= 0.0 && mutationAmount <= 1.0))
        return QCoreApplication::translate("Breeder", "The amount must lie between 0 and 1.");
    return {};
}

bool Breeder::isFixed(int row) const
{
    // The kept list may be shorter than the table, or unset; rows beyond its end count as not
    // kept.
    return table.params.at(row).mode == Constant || (row < keptRows.size() && keptRows.at(row));
}

void Breeder::bounds(const paramStruct& row, float* low, float* high)
{
    if (row.mode == Normal) {
        *low = 0.0f;
        *high = 1.0f;
        return;
    }
    *low = std::min(row.min, row.max);
    *high = std::max(row.min, row.max);
}

Breeder::Child Breeder::child(std::uint64_t k, std::uint32_t redraw) const
{
    Child result;
    // With unusable input the child comes back with no values and both parent indexes at -1.
    if (!problem().isEmpty())
        return result;
    const auto index = std::uint32_t(k);
    KelRandom random(redraw == 0 ? std::make_unique<PortableEngine>(runSeed, index)
                                 : std::make_unique<PortableEngine>(runSeed, index, redraw));
    // The draws come in a fixed order, whatever the rows' modes: the parents, then per row the
    // crossover, the mutation's chance and its step, so that a change of one row's mode leaves
    // the other rows' draws alone.
    const int count = int(parentValues.size());
    // The cap keeps the index valid should the scaled draw reach n.
    const auto pick = [&](int n) { return std::min(n - 1, int(random.uniform() * n)); };
    result.first = pick(count);
    if (count > 1) {
        // Draws among the other parents, then steps over the first: with 4 parents and first = 1,
        // the draws 0, 1, 2 become 0, 2, 3, so a program is not paired with itself.
        result.second = pick(count - 1);
        if (result.second >= result.first)
            ++result.second;
    }
    const QList<float>& a = parentValues.at(result.first);
    const QList<float>& b = parentValues.at(result.second < 0 ? result.first : result.second);
    result.values.resize(table.size());
    for (int row = 0; row < table.size(); ++row) {
        const bool fromSecond = random.uniform() < 0.5;
        const bool moves = random.uniform() < mutationRate;
        const double step = random.normal(0.0, mutationAmount);
        // Tested only after the three draws, so that a fixed row uses up as many as a free one.
        // Its value comes from the first parent, whatever the crossover draw said.
        if (isFixed(row)) {
            result.values[row] = a.at(row);
            continue;
        }
        float value = fromSecond ? b.at(row) : a.at(row);
        if (moves) {
            float low = 0.0f;
            float high = 1.0f;
            bounds(table.params.at(row), &low, &high);
            // A draw of exactly 0 makes the bell's step infinite: no move then.
            if (std::isfinite(step))
                value = std::clamp(float(double(value) + step), low, high);
        }
        result.values[row] = value;
    }
    return result;
}

QList<Breeder::Child> Breeder::children(std::uint64_t first, int count) const
{
    QList<Child> result;
    result.reserve(std::max(0, count));
    // Children 1 to 10 equal children 1 to 5 followed by 6 to 10. A negative count gives an empty
    // list.
    for (int i = 0; i < count; ++i)
        result.append(child(first + std::uint64_t(i)));
    return result;
}
