#pragma once

// What one render sounds like, in numbers with their units: loudness and true peak (EBU R 128),
// the spectrum's shape, 13 MFCCs, the fundamental and the envelope. Measured on the signal the
// verdict compares: the first two outputs of the whole render, note and tail.

#include <QCborMap>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <limits>

struct SoundFeatures
{
    static constexpr int kMfccCount = 13;

    // -inf when nothing passes the measure's gate (silence, or shorter than one 400 ms block);
    // loudnessReason then says which.
    double loudnessLufs = -std::numeric_limits<double>::infinity();
    double truePeakDbtp = -std::numeric_limits<double>::infinity();
    QString loudnessReason;
    // Means over the sounding frames; 0 when no frame sounds.
    double centroidHz = 0.0;
    double spreadHz = 0.0;
    double flatness = 0.0;  // 0 (one tone) … 1 (flat as white noise's expectation)
    double rolloffHz = 0.0; // below it, 85 % of the magnitude
    std::array<double, kMfccCount> mfccMean{};
    std::array<double, kMfccCount> mfccStd{};
    // 0 when no frame has a pitch; the confidence is the mean over the sounding frames (0 … 1).
    double f0Hz = 0.0;
    double f0Confidence = 0.0;
    double attackSeconds = 0.0;   // from the start to the first peak within 3 dB of the loudest
    double lengthSeconds = 0.0;   // from the start until the level stays 60 dB below the loudest
    double soundingSeconds = 0.0; // time within 60 dB of the loudest

    // The flags of the features (Verdict's noise-like and short).
    int flags() const;

    // One compact map, units in the names; a level of -inf is null with loudness_reason.
    QCborMap toCbor() const;
    QJsonObject toJson() const;
    // Back from toCbor()'s map; false when a field is missing or of the wrong type.
    static bool fromCbor(const QCborMap& map, SoundFeatures* features);

    // The numbers a distance compares, each on a scale where equal steps sound alike: levels
    // in dB, frequencies and times as logarithms, the MFCCs as they are.
    static constexpr int kVectorSize = 1 + 4 + 2 * kMfccCount + 2;
    static QStringList vectorNames();
    QList<double> vector() const;
};
