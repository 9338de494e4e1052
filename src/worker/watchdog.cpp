/*
 * Picks the limit from three sources in order: a positive given value, a floor while nothing is
 * recorded, then the recorded durations.
 */
#include "watchdog.h"

#include "verdict.h"

#include <algorithm>

double Watchdog::limit() const
{
    if (given > 0.0)
        return given;
    if (durations.isEmpty())
        return Verdict::kHungMinSeconds;
    QList<double> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    // With an even count this is the upper middle value: of 1 and 3 it takes 3.
    const double median = sorted[sorted.size() / 2];
    return std::max(Verdict::kHungMinSeconds, Verdict::kHungMedianFactor * median);
}
