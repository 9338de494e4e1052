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
    // `fadeIn` frames at the start and `fadeOut` at the end fade (a raised cosine), so that
    // cutting a stretch out of the signal makes no step for the oversampling filter to ring on.
    auto feed = [&](ebur128_state* into, qsizetype from, qsizetype to, qsizetype fadeIn,
                    qsizetype fadeOut) {
        for (qsizetype start = from; start < to; start += kChunk) {
            const qsizetype n = std::min(kChunk, to - start);
            for (int c = 0; c < channelCount; ++c) {
                const float* x = channels[c] + start;
                float* out = interleaved.data() + c;
                for (qsizetype i = 0; i < n; ++i) {
                    out[i * channelCount] = x[i];
                    samplePeak = std::max(samplePeak, std::abs(x[i]));
                }
                auto fade = [&](qsizetype i, qsizetype edge, qsizetype length) {
                    if (edge < length)
                        out[i * channelCount] *=
                            float(0.5 - 0.5 * std::cos(M_PI * double(edge) / double(length)));
                };
                for (qsizetype i = 0; i < n && (fadeIn > 0 || fadeOut > 0); ++i) {
                    fade(i, start + i - from, fadeIn);
                    fade(i, to - 1 - (start + i), fadeOut);
                }
            }
            ebur128_add_frames_float(into, interleaved.data(), size_t(n));
        }
    };
    feed(state, 0, frames, 0, 0);
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);

    // The 4x oversampling of the true peak is most of the measure's cost, and a steady sound's
    // inter-sample overs repeat with its periods: it reads only kTruePeakBlocks blocks, half of
    // them those with the highest sample peaks, half those with the largest steps from sample to
    // sample, each with room for its filter. Never below the sample peak.
    double peak = 0.0;
    if (samplePeak > 0.0f) {
        const qsizetype blocks = (frames + kTruePeakBlock - 1) / kTruePeakBlock;
        // Per block its sample peak and its largest step from one sample to the next (a click,
        // a note's onset: where overs come from).
        std::vector<std::pair<float, qsizetype>> peaks(size_t(blocks), {0.0f, 0});
        std::vector<std::pair<float, qsizetype>> steps(size_t(blocks), {0.0f, 0});
        for (qsizetype b = 0; b < blocks; ++b) {
            float highest = 0.0f, step = 0.0f;
            const qsizetype end = std::min(frames, (b + 1) * kTruePeakBlock);
            for (int c = 0; c < channelCount; ++c) {
                float previous = b > 0 ? channels[c][b * kTruePeakBlock - 1] : 0.0f;
                for (qsizetype i = b * kTruePeakBlock; i < end; ++i) {
                    highest = std::max(highest, std::abs(channels[c][i]));
                    step = std::max(step, std::abs(channels[c][i] - previous));
                    previous = channels[c][i];
                }
            }
            peaks[size_t(b)] = {highest, b};
            steps[size_t(b)] = {step, b};
        }
        const auto higher = [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        };
        std::vector<qsizetype> chosen;
        for (auto* ranking : {&peaks, &steps}) {
            const size_t n = std::min(ranking->size(), size_t(kTruePeakBlocks / 2));
            std::partial_sort(ranking->begin(), ranking->begin() + qsizetype(n), ranking->end(),
                              higher);
            for (size_t t = 0; t < n; ++t) {
                if (std::find(chosen.begin(), chosen.end(), (*ranking)[t].second) == chosen.end())
                    chosen.push_back((*ranking)[t].second);
            }
        }
        constexpr qsizetype kMargin = 64;
        for (qsizetype b : chosen) {
            ebur128_state* meterState =
                ebur128_init(unsigned(channelCount), kSampleRate, EBUR128_MODE_TRUE_PEAK);
            if (!meterState)
                break;
            const qsizetype from = b * kTruePeakBlock - kMargin;
            const qsizetype to = (b + 1) * kTruePeakBlock + kMargin;
            // The ends of the signal itself are no cut: they need no fade.
            feed(meterState, std::max<qsizetype>(0, from), std::min(frames, to),
                 from >= 0 ? kMargin : 0, to <= frames ? kMargin : 0);
            for (int c = 0; c < channelCount; ++c) {
                double channelPeak = 0.0;
                if (ebur128_true_peak(meterState, unsigned(c), &channelPeak) == EBUR128_SUCCESS)
                    peak = std::max(peak, channelPeak);
            }
            ebur128_destroy(&meterState);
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
