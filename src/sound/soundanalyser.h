#pragma once

// Measures the features of renders, one after the other, with the FFT plan, the filter bank and
// the pitch tracker made once when the analyser is made (a worker makes one before it forks, so
// that every child inherits them ready). Pure and bounded: whatever the samples, it returns.

#include "hostsamplerate.h"
#include "soundfeatures.h"

#include <QtGlobal>
#include <memory>
#include <optional>

class SoundAnalyser
{
public:
    static constexpr int kSampleRate = kHostSampleRate;
    // Spectral frames: 42.7 ms, Hann-windowed, side by side; a render's features read at most
    // kMaxSpectra of them (spread evenly over its sounding length: 2.7 s at full density) and
    // kMaxPitchFrames for its pitch, so that every render costs about the same.
    static constexpr int kFrameSize = 2048;
    static constexpr int kHopSize = kFrameSize / 2; // the pitch tracker's step
    static constexpr int kMaxSpectra = 64;
    static constexpr int kMaxPitchFrames = 16;
    static constexpr int kMelBands = 40;
    // The envelope's step.
    static constexpr int kEnvelopeStep = kSampleRate / 200;
    // A frame sounds within this of the loudest envelope step, and above an absolute floor.
    static constexpr double kSoundingRangeDb = 60.0;
    static constexpr double kSoundingFloorDbfs = -100.0;
    static constexpr double kAttackRangeDb = 3.0;
    static constexpr double kRolloffShare = 0.85;
    // A frame's pitch counts towards the fundamental at this confidence or more.
    static constexpr double kPitchConfidence = 0.7;

    SoundAnalyser();
    ~SoundAnalyser();
    SoundAnalyser(const SoundAnalyser&) = delete;
    SoundAnalyser& operator=(const SoundAnalyser&) = delete;

    // The features of planar channels at kSampleRate (one or two of them: the compared signal);
    // none when a sample is NaN or infinite.
    std::optional<SoundFeatures> analyse(const float* const* channels, int channelCount,
                                         qsizetype frames);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
