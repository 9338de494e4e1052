#pragma once

// Integrated loudness and true peak of planar channels at 48 kHz, by libebur128 (EBU R 128,
// ITU-R BS.1770): the one place the program measures loudness.

#include "hostsamplerate.h"

#include <QString>
#include <QtGlobal>
#include <limits>
#include <vector>

struct LoudnessMeter
{
    static constexpr int kSampleRate = kHostSampleRate;
    // The true peak is read on kTruePeakBlocks blocks of kTruePeakBlock frames: the loudest and
    // the steepest.
    static constexpr qsizetype kTruePeakBlock = 2048;
    static constexpr int kTruePeakBlocks = 4;

    // -inf when nothing passes the measure's gate; reason then says why.
    double lufs = -std::numeric_limits<double>::infinity();
    double truePeakDbtp = -std::numeric_limits<double>::infinity();
    QString reason;

    // Finite samples expected (the caller checks). One channel counts as heard on both speakers.
    // `scratch` is reused between calls, when given.
    static LoudnessMeter measure(const float* const* channels, int channelCount, qsizetype frames,
                                 std::vector<float>* scratch = nullptr);
};
