#pragma once

// Previews at one loudness, so that programs can be compared by ear: the gain that brings a
// render to kTargetLufs integrated without its true peak passing kMaxTruePeakDbtp.

#include <QList>
#include <QString>

class LoudnessMatch
{
public:
    static constexpr double kTargetLufs = -18.0;
    static constexpr double kMaxTruePeakDbtp = -1.0;

    struct Preview
    {
        QList<float> signal;     // planar, as given, non-finite samples silenced
        double gainDb = 0.0;     // applied
        double loudnessLufs;     // measured before the gain; -inf when it has none
        QString comment() const; // for the WAV file's INFO comment
    };

    // In dB. A render without an integrated loudness (too short, or below the gate) is never
    // raised, only lowered where its true peak passes the limit.
    static double gainDb(double loudnessLufs, double truePeakDbtp);
    static Preview preview(const QList<float>& planar, int channelCount);
};
