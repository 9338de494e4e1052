#pragma once

// The sounds of a run so far: every program judged good since the run began, kept as a short
// sketch of its signal, so that a later program that repeats any of them is a duplicate however
// the run was split into requests and whichever instance rendered it. A rejected program never
// enters; a new run forgets them all.
//
// A sketch is 32 random ±1 projections of the signal: the distance between two sketches
// estimates the distance between the signals (Johnson–Lindenstrauss), and the gap between "the
// same sound" (80 dB below its own level) and two different sounds is far wider than the
// estimate's spread. Memory per program is constant.

#include "verdict.h"

#include <QHash>
#include <QList>
#include <array>

class KeptPrograms
{
public:
    static constexpr int kProjections = 32;
    using Sketch = std::array<double, kProjections>;

    // The sketch of a planar signal (channel after channel) and its own energy.
    static Sketch sketch(const QList<float>& signal, double* energy);

    // True when the signal repeats a program kept so far; otherwise it is kept.
    bool repeatsOrKeep(quint64 fingerprint, const QList<float>& signal);
    void clear() { kept.clear(); }
    qsizetype size() const { return kept.size(); }

private:
    struct Entry
    {
        qsizetype length = 0;
        Sketch sketch{};
    };
    QMultiHash<quint64, Entry> kept;
};
