/*
 * Turns rendered audio into levels, the levels into one verdict plus independent flags, and a
 * batch of verdicts into one with repeats marked. The measuring functions read planar float
 * channels; judge and flags then compare the stored levels in dBFS. No state is kept between
 * calls, but their order matters: measure leaves the fingerprint at 0, so it must be put into the
 * stats separately before markDuplicates reads it, and the verdicts must be set by then because
 * markDuplicates skips whatever is not Ok.
 */
#include "verdict.h"

#include <QByteArray>
#include <QHash>
#include <cmath>
#include <limits>

namespace {

constexpr int kPrintSegments = 8;
// Envelope steps of the print: coarse, so that nearly equal renders fall on the same steps.
constexpr double kPrintStepDb = 3.0;
constexpr double kPrintFloorDb = -120.0;

// Indexes b over a's length, so b must be at least as long; markDuplicates compares the sizes
// first. Empty signals differ by 0.
double differenceRms(const QList<float>& a, const QList<float>& b)
{
    double sum = 0.0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return a.isEmpty() ? 0.0 : std::sqrt(sum / double(a.size()));
}

double signalRms(const QList<float>& a)
{
    double sum = 0.0;
    for (float x : a)
        sum += double(x) * double(x);
    return a.isEmpty() ? 0.0 : std::sqrt(sum / double(a.size()));
}

} // namespace

// Zero has no logarithm, so it maps to minus infinity, which lies below any finite threshold; a
// NaN takes the same branch. For example, 1.0 gives 0 dBFS and 0.001 gives -60.
double Verdict::toDbfs(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

double Verdict::fromDbfs(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

RenderStats Verdict::measure(const float* const* channels, int channelCount, qsizetype frames)
{
    RenderStats stats;
    double sum = 0.0;
    for (int c = 0; c < channelCount; ++c) {
        double channelSum = 0.0;
        for (qsizetype i = 0; i < frames; ++i) {
            const float x = channels[c][i];
            // One NaN or infinity would spoil the sums, so it is recorded and skipped. The
            // divisors still count it, which does not affect judge: that returns Broken before
            // reading the levels.
            if (!std::isfinite(x)) {
                stats.nonFinite = true;
                continue;
            }
            const double v = x;
            stats.peak = std::max(stats.peak, std::abs(v));
            sum += v * v;
            channelSum += v;
        }
        // The mean is taken per channel, so offsets of +0.1 and -0.1 on two channels report 0.1
        // instead of cancelling out.
        if (frames > 0)
            stats.dc = std::max(stats.dc, std::abs(channelSum / double(frames)));
    }
    const double count = double(channelCount) * double(frames);
    stats.rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    return stats;
}

quint64 Verdict::fingerprint(const float* const* channels, int channelCount, qsizetype frames)
{
    QByteArray print;
    print.append(QByteArray::number(frames)).append(':');
    for (int c = 0; c < channelCount; ++c) {
        for (int s = 0; s < kPrintSegments; ++s) {
            // Multiplying before dividing leaves no gap and spreads the remainder: 10 frames split
            // at 0, 1, 2, 3, 5, 6, 7, 8 and 10. With fewer than 8 frames some segments are empty
            // and count as silence.
            const qsizetype begin = frames * s / kPrintSegments;
            const qsizetype end = frames * (s + 1) / kPrintSegments;
            double sum = 0.0;
            for (qsizetype i = begin; i < end; ++i) {
                const double v = channels[c][i];
                if (std::isfinite(v))
                    sum += v * v;
            }
            const double rms = end > begin ? std::sqrt(sum / double(end - begin)) : 0.0;
            const double db = std::max(kPrintFloorDb, toDbfs(rms));
            // One byte per segment: -7 dB / 3 floors to -3. Silence is first raised from minus
            // infinity to -120 dB, giving -40, because an infinite value could not be converted to
            // char.
            print.append(char(std::floor(db / kPrintStepDb)));
        }
    }
    // FNV-1a: the same print in every process. qHash mixes in a seed of each process's own, and
    // renders made in fresh instances (started children, other workers) must still compare.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (char byte : print) {
        hash ^= quint8(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

Verdict::Kind Verdict::judge(const RenderStats& stats)
{
    if (stats.nonFinite)
        return Kind::Broken;
    const double peak = toDbfs(stats.peak);
    // The comparison is strict, so a peak of exactly 20 dBFS (10.0 linear) still passes.
    if (peak > kTooLoudDbfs)
        return Kind::TooLoud;
    if (peak < kSilentDbfs || toDbfs(stats.rms) < kSilentRmsDbfs)
        return Kind::Silent;
    return Kind::Ok;
}

// Synths and effects alike: an effect's output for the reference signal is judged as a synth's
// note is.
int Verdict::flags(const RenderStats& stats)
{
    int result = 0;
    if (stats.nonFinite)
        return result; // the finite samples tell nothing then
    const double peak = toDbfs(stats.peak);
    if (peak > kClipDbfs)
        result |= Clips;
    if (toDbfs(stats.dc) > kDcDbfs)
        result |= Dc;
    // An Ok program can get this flag: a peak of 0.005 is about -46 dBFS, above the silence limit
    // of -60 but below -40.
    if (peak < kQuietDbfs)
        result |= Quiet;
    return result;
}

int Verdict::featureFlags(double flatness, double soundingSeconds)
{
    // Written as a negation so that a NaN duration gives no flags either.
    if (!(soundingSeconds > 0.0))
        return 0;
    int result = 0;
    if (flatness > kNoiseLikeFlatness)
        result |= NoiseLike;
    if (soundingSeconds < kShortSeconds)
        result |= Short;
    return result;
}

void Verdict::markDuplicates(QList<Kind>& verdicts, const QList<RenderStats>& stats,
                             const std::function<QList<float>(qsizetype)>& signalOf)
{
    // -80 dB is a factor of 0.0001: a signal with an RMS of 0.1 may differ by an RMS of up to
    // 0.00001.
    const double ratio = fromDbfs(kDuplicateDb);
    // Earlier programs by print; a program is compared only with those sharing its print.
    QMultiHash<quint64, qsizetype> seen;
    for (qsizetype i = 0; i < verdicts.size(); ++i) {
        if (verdicts[i] != Kind::Ok)
            continue;
        const QList<qsizetype> candidates = seen.values(stats[i].fingerprint);
        bool duplicate = false;
        // Signals are fetched only once a print matches, so a program with a new print costs no
        // call to signalOf.
        if (!candidates.isEmpty()) {
            const QList<float> signal = signalOf(i);
            const double own = signalRms(signal);
            for (qsizetype earlier : candidates) {
                const QList<float> other = signalOf(earlier);
                if (other.size() == signal.size() && differenceRms(signal, other) <= own * ratio) {
                    duplicate = true;
                    break;
                }
            }
        }
        // Only programs found not to be duplicates are stored, so later ones are measured against
        // an original and not against a near copy of it; small differences cannot add up along a
        // chain.
        if (duplicate)
            verdicts[i] = Kind::Duplicate;
        else
            seen.insert(stats[i].fingerprint, i);
    }
}

QString Verdict::name(Kind kind)
{
    switch (kind) {
    case Kind::Ok:
        return QStringLiteral("ok");
    case Kind::Crashed:
        return QStringLiteral("crashed");
    case Kind::Hung:
        return QStringLiteral("hung");
    case Kind::Broken:
        return QStringLiteral("broken");
    case Kind::TooLoud:
        return QStringLiteral("too-loud");
    case Kind::Silent:
        return QStringLiteral("silent");
    case Kind::Duplicate:
        return QStringLiteral("duplicate");
    }
    return QString();
}

// Names come in bit order and unknown bits are ignored: 9 gives "clips" and "noise-like".
QStringList Verdict::flagNames(int flags)
{
    QStringList names;
    if (flags & Clips)
        names << QStringLiteral("clips");
    if (flags & Dc)
        names << QStringLiteral("dc");
    if (flags & Quiet)
        names << QStringLiteral("quiet");
    if (flags & NoiseLike)
        names << QStringLiteral("noise-like");
    if (flags & Short)
        names << QStringLiteral("short");
    return names;
}
