#pragma once

// How far one sound is from another, for matching a target: the multi-resolution spectral
// distance (the shape of the log-magnitude spectrogram, each sound against its own loudest bin,
// at three FFT sizes), plus the distance of the MFCCs, plus the difference of loudness. Both
// sounds are mono at 48 kHz and compared from their onset on, over their first seconds.
//
// The MFCCs and the loudness are the sound features' own (SoundAnalyser); they reach the
// distance through Describe, so that a test can give others. Without one those two terms are 0.

#include "hostsamplerate.h"

#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct SoundFeatures;

class SoundDistance
{
public:
    static constexpr int kSampleRate = kHostSampleRate;
    static constexpr std::array<int, 3> kFftSizes{256, 1024, 4096};
    // Frames overlap by half, Hann-windowed (which sums to a constant: every sample weighs the
    // same).
    static constexpr int kHopDivisor = 2;
    // The span compared, from the onset on.
    static constexpr double kSeconds = 2.0;
    // The onset: the first sample within this of the sound's peak.
    static constexpr double kOnsetDb = -40.0;
    // Bins further below the sound's loudest bin than this count as this far.
    static constexpr double kRangeDb = 80.0;
    // Loudness of silence, for the loudness term (the measure's absolute gate).
    static constexpr double kSilenceLufs = -70.0;
    static constexpr int kMfccCount = 13;

    // The weights of the three terms: per dB of mean spectral difference, per unit of Euclidean
    // distance between the mean MFCCs 1 to 12 (0 is the level, which loudness covers), per LU.
    static constexpr double kSpectralWeight = 1.0;
    static constexpr double kMfccWeight = 1.0;
    static constexpr double kLoudnessWeight = 0.5;

    struct Traits
    {
        double loudnessLufs = kSilenceLufs; // -inf for silence is fine
        std::array<double, kMfccCount> mfccMean{};
    };
    // The loudness and MFCCs of a sound at kSampleRate; none when they cannot be measured.
    using Describe = std::function<std::optional<Traits>(const float* samples, qsizetype count)>;

    struct Terms
    {
        double spectral = 0.0; // dB
        double mfcc = 0.0;
        double loudness = 0.0; // LU
        double total = 0.0;    // the weighted sum
    };

    // The loudness and MFCCs measured by the sound features.
    SoundDistance();
    explicit SoundDistance(Describe describe);
    // Measures with a SoundAnalyser of its own, made once.
    static Describe soundFeatures();
    static Traits traitsOf(const SoundFeatures& features);
    ~SoundDistance();
    SoundDistance(const SoundDistance&) = delete;
    SoundDistance& operator=(const SoundDistance&) = delete;

    // The target, analysed once for every later toTarget.
    void setTarget(const std::vector<float>& target);
    Terms toTarget(const std::vector<float>& sound);
    // With the sound's loudness and MFCCs measured already (the worker measures every render's
    // features): Describe is not asked again.
    Terms toTarget(const std::vector<float>& sound, const Traits& traits);
    Terms between(const std::vector<float>& a, const std::vector<float>& b);

    // The index of the onset sample (0 for silence).
    static qsizetype onset(const std::vector<float>& sound);

private:
    struct Analysis;
    Analysis analyse(const std::vector<float>& sound, const Traits* known = nullptr);
    Terms compare(const Analysis& a, const Analysis& b) const;

    struct Private;
    std::unique_ptr<Private> d;
};
