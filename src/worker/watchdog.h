#pragma once

// How long a job may run before it is stopped as hung: max(2 s, 50 × the median render so far),
// or the limit a slot was given by its parent.

#include <QList>

class Watchdog
{
public:
    void add(double seconds) { durations.append(seconds); }
    void clear() { durations.clear(); }
    void give(double seconds) { given = seconds; }
    double limit() const;

private:
    QList<double> durations;
    double given = 0.0;
};
