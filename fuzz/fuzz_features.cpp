// Raw bytes as a render into the feature analyser: whatever the samples (NaN, infinities,
// denormals, 1e30, silence, one sample), it must return, give no features exactly when a sample
// is not finite, and give only finite numbers otherwise.
// Layout: byte 0 picks one or two channels, byte 1 how many times the samples repeat (so that
// short inputs make renders of seconds), the rest are little-endian floats, channel after
// channel.

#include "soundanalyser.h"

#include <QCborValue>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SoundAnalyser analyser;
    if (size < 2)
        return 0;
    const int channels = 1 + (data[0] & 1);
    const size_t repeats = 1 + size_t(data[1]) * 8;
    const size_t given = (size - 2) / sizeof(float);
    std::vector<float> samples(given);
    if (given > 0)
        std::memcpy(samples.data(), data + 2, given * sizeof(float));
    const size_t frames = given / size_t(channels) * repeats;
    std::vector<float> planar(frames * size_t(channels));
    bool finite = true;
    for (size_t i = 0; i < planar.size(); ++i) {
        planar[i] = samples[i % given];
        finite = finite && std::isfinite(planar[i]);
    }
    const float* pointers[2] = {planar.data(), planar.data() + frames};
    const std::optional<SoundFeatures> features =
        analyser.analyse(pointers, channels, qsizetype(frames));
    require(features.has_value() == finite);
    if (!features)
        return 0;
    for (double v : features->vector())
        require(std::isfinite(v));
    require(!std::isnan(features->loudnessLufs) && !std::isnan(features->truePeakDbtp));
    require(std::isfinite(features->f0Hz) && features->f0Hz >= 0.0);
    require(features->f0Confidence >= 0.0 && features->f0Confidence <= 1.0);
    require(features->flatness >= 0.0 && features->flatness <= 1.0);
    require(features->lengthSeconds <= double(frames) / SoundAnalyser::kSampleRate + 1e-9);
    SoundFeatures back;
    require(SoundFeatures::fromCbor(
        QCborValue::fromCbor(features->toCbor().toCborValue().toCbor()).toMap(), &back));
    require(back.toCbor() == features->toCbor());
    return 0;
}
