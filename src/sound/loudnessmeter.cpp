#include "loudnessmeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

LoudnessMeter LoudnessMeter::measure(const float* const* channels, int channelCount,
                                     qsizetype frames, std::vector<float>* scratch)
{
    LoudnessMeter meter;
    if (channelCount <= 0 || frames <= 0) {
        meter.reason = QStringLiteral("nothing was rendered");
        return meter;
    }
    ebur128_state* state =
        ebur128_init(unsigned(channelCount), kSampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!state) {
        meter.reason = QStringLiteral("no memory to measure the loudness");
        return meter;
    }
    if (channelCount == 1)
        ebur128_set_channel(state, 0, EBUR128_DUAL_MONO);
    std::vector<float> own;
    std::vector<float>& interleaved = scratch ? *scratch : own;
    constexpr qsizetype kChunk = 8192;
    interleaved.resize(size_t(kChunk * channelCount));
    for (qsizetype start = 0; start < frames; start += kChunk) {
        const qsizetype n = std::min(kChunk, frames - start);
        for (qsizetype i = 0; i < n; ++i) {
            for (int c = 0; c < channelCount; ++c)
                interleaved[size_t(i * channelCount + c)] = channels[c][start + i];
        }
        ebur128_add_frames_float(state, interleaved.data(), size_t(n));
    }
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state, &lufs);
    double peak = 0.0;
    for (int c = 0; c < channelCount; ++c) {
        double channelPeak = 0.0;
        if (ebur128_true_peak(state, unsigned(c), &channelPeak) == EBUR128_SUCCESS)
            peak = std::max(peak, channelPeak);
    }
    ebur128_destroy(&state);
    if (std::isfinite(lufs))
        meter.lufs = lufs;
    if (peak > 0.0 && std::isfinite(peak))
        meter.truePeakDbtp = 20.0 * std::log10(peak);
    if (!std::isfinite(meter.lufs)) {
        meter.reason = frames < qsizetype(0.4 * kSampleRate)
                           ? QStringLiteral("shorter than one 400 ms block of the measure")
                           : QStringLiteral("silent: below the measure's gate of -70 LUFS");
    }
    return meter;
}
