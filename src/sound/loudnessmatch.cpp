/*
 * Copies a planar render, measures the copy with LoudnessMeter, derives one gain from its loudness
 * and true peak, and scales every sample by it, so the channels keep their balance.
 */
#include "loudnessmatch.h"

#include "loudnessmeter.h"

#include <cmath>
#include <limits>

QString LoudnessMatch::Preview::comment() const
{
    const QString loudness = std::isfinite(loudnessLufs)
                                 ? QStringLiteral("%1 LUFS").arg(loudnessLufs, 0, 'f', 1)
                                 : QStringLiteral("unmeasured");
    return QStringLiteral("loudness %1; gain %2 dB to %3 LUFS, true peak at most %4 dBTP")
        .arg(loudness)
        .arg(gainDb, 0, 'f', 2)
        .arg(kTargetLufs, 0, 'f', 0)
        .arg(kMaxTruePeakDbtp, 0, 'f', 0);
}

double LoudnessMatch::gainDb(double loudnessLufs, double truePeakDbtp)
{
    // Silence measures as a true peak of -inf and gets no gain.
    if (!std::isfinite(truePeakDbtp))
        return 0.0;
    const double toPeak = kMaxTruePeakDbtp - truePeakDbtp;
    // Nothing to match: only lowered, should its peak pass the limit.
    if (!std::isfinite(loudnessLufs))
        return std::min(toPeak, 0.0);
    // The smaller gain wins: at -30 LUFS and -6 dBTP the target asks for 12 dB, the peak allows 5.
    return std::min(kTargetLufs - loudnessLufs, toPeak);
}

LoudnessMatch::Preview LoudnessMatch::preview(const QList<float>& planar, int channelCount)
{
    Preview preview;
    preview.signal.reserve(planar.size());
    // The meter expects finite samples, so this must come before measuring.
    for (float x : planar)
        preview.signal.append(std::isfinite(x) ? x : 0.0f);
    const int channels = std::max(channelCount, 1);
    const qsizetype frames = preview.signal.size() / channels;
    // With 2000 stereo samples, frames is 1000 and the second channel starts at index 1000.
    const float* pointers[2] = {preview.signal.constData(),
                                preview.signal.constData() + (channels > 1 ? frames : 0)};
    const LoudnessMeter meter = LoudnessMeter::measure(pointers, std::min(channels, 2), frames);
    preview.loudnessLufs = meter.lufs;
    preview.gainDb = gainDb(meter.lufs, meter.truePeakDbtp);
    // Decibels to an amplitude factor: -20 dB gives 0.1.
    const double gain = std::pow(10.0, preview.gainDb / 20.0);
    for (float& x : preview.signal)
        x = float(double(x) * gain);
    return preview;
}
