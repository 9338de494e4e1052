#pragma once

// The sound to match, as the distance compares it: mono at 48 kHz, at most 10 s. Reads WAV,
// FLAC, Ogg/Vorbis, AIFF and whatever else libsndfile reads; another rate is converted by
// libsamplerate at its best quality, channels are mixed to one.

#include "hostsamplerate.h"

#include <QString>
#include <vector>

class TargetSound
{
public:
    static constexpr int kSampleRate = kHostSampleRate;
    static constexpr double kMaxSeconds = 10.0;
    // A target whose peak stays below this is silent.
    static constexpr double kSilentDbfs = -90.0;
    static constexpr int kMinRate = 1000;
    static constexpr int kMaxRate = 768000;

    static TargetSound read(const QString& path);

    bool isValid() const { return error.isEmpty(); }

    QString path;
    std::vector<float> samples; // mono, kSampleRate
    // Empty when the target could be read; else the file and the reason.
    QString error;
    // Empty unless the target was cut to kMaxSeconds: then says so.
    QString notice;
    int fileRate = 0;
    int fileChannels = 0;
    double fileSeconds = 0.0;
};
