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
    ebur128_state* state = ebur128_init(unsigned(channelCount), kSampleRate, EBUR128_MODE_I);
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
    float samplePeak = 0.0f;
    auto feed = [&](ebur128_state* into, qsizetype from, qsizetype to) {
        for (qsizetype start = from; start < to; start += kChunk) {
            const qsizetype n = std::min(kChunk, to - start);
            for (int c = 0; c < channelCount; ++c) {
                const float* x = channels[c] + start;
                float* out = interleaved.data() + c;
                for (qsizetype i = 0; i < n; ++i) {
                    out[i * channelCount] = x[i];
                    samplePeak = std::max(samplePeak, std::abs(x[i]));
                }
            }
            ebur128_add_frames_float(into, interleaved.data(), size_t(n));
        }
    };
    feed(state, 0, frames);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);

    // The true peak lies within a few dB of the sample peak, so the oversampling meter (most of
    // the cost) reads only the stretch from the first to the last sample within kTruePeakRangeDb
    // of the sample peak, with a margin for its filter.
    double peak = 0.0;
    if (samplePeak > 0.0f) {
        const float near = samplePeak * float(std::pow(10.0, -kTruePeakRangeDb / 20.0));
        qsizetype first = frames, last = -1;
        for (int c = 0; c < channelCount; ++c) {
            for (qsizetype i = 0; i < frames; ++i) {
                if (std::abs(channels[c][i]) >= near) {
                    first = std::min(first, i);
                    last = std::max(last, i);
                }
            }
        }
        constexpr qsizetype kMargin = 64;
        ebur128_state* peaks =
            ebur128_init(unsigned(channelCount), kSampleRate, EBUR128_MODE_TRUE_PEAK);
        if (peaks) {
            if (channelCount == 1)
                ebur128_set_channel(peaks, 0, EBUR128_DUAL_MONO);
            feed(peaks, std::max<qsizetype>(0, first - kMargin), std::min(frames, last + kMargin));
            for (int c = 0; c < channelCount; ++c) {
                double channelPeak = 0.0;
                if (ebur128_true_peak(peaks, unsigned(c), &channelPeak) == EBUR128_SUCCESS)
                    peak = std::max(peak, channelPeak);
            }
            ebur128_destroy(&peaks);
        }
        peak = std::max(peak, double(samplePeak));
    }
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
