#pragma once

// How a rendered program is judged: the measures of one render, the thresholds (all of them
// here, and the same in the README), and the verdict with its flags.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct RenderStats
{
    double peak = 0.0; // largest finite magnitude on any output
    double rms = 0.0;  // over every output and frame
    double dc = 0.0;   // largest magnitude of one output's mean
    bool nonFinite = false;
    quint64 fingerprint = 0; // of the compared signal; equal renders give equal prints
};

class Verdict
{
public:
    // In the order of precedence when several apply.
    enum class Kind
    {
        Ok,
        Crashed,
        Hung,
        Broken,
        TooLoud,
        Silent,
        Duplicate,
    };
    enum Flag
    {
        Clips = 1,
        Dc = 2,
        Quiet = 4,
        NoiseLike = 8,
        Short = 16,
    };

    static constexpr double kTooLoudDbfs = 20.0;
    static constexpr double kSilentDbfs = -60.0;
    // A render whose RMS is below this is silent too, whatever a click lifts its peak to: an
    // effect's answer to a reference at -18 dBFS peak, or a synth's note, is never this faint.
    static constexpr double kSilentRmsDbfs = -90.0;
    // A render this far below its own RMS from another program's render is the same sound.
    static constexpr double kDuplicateDb = -80.0;
    static constexpr double kClipDbfs = 0.0;
    static constexpr double kDcDbfs = -40.0;
    static constexpr double kQuietDbfs = -40.0;
    // From the features: a mean spectral flatness above this is noise rather than a tone (white
    // noise measures about 0.56, a synth's tone below 0.05), and a sound heard for less than
    // kShortSeconds (within 60 dB of its loudest) is short.
    static constexpr double kNoiseLikeFlatness = 0.3;
    static constexpr double kShortSeconds = 0.1;
    // Two renders closer than this, in audible steps of their features, are the same sound: the
    // 95th percentile of the distance a 1e-3 move of every parameter makes on real synths.
    static constexpr double kNearDuplicateDistance = 3.0;
    // The tail of a render ends once its level stays below this for kTailHoldSeconds; the level
    // is half a block's swing, so that a constant offset is not heard as a sound that goes on.
    static constexpr double kTailEndDbfs = -60.0;
    static constexpr double kTailHoldSeconds = 0.1;
    static constexpr double kTailMaxSeconds = 4.0;
    // The watchdog: a child rendering longer than max(kHungMinSeconds, kHungMedianFactor × the
    // median render) is stopped.
    static constexpr double kHungMinSeconds = 2.0;
    static constexpr double kHungMedianFactor = 50.0;
    // A value read back from the plug-in within this of the one written counts as restored.
    static constexpr double kRestoredTolerance = 1e-4;

    static double toDbfs(double linear);
    static double fromDbfs(double dbfs);

    // Peak, RMS, DC and non-finite samples over channelCount channels of frames samples.
    static RenderStats measure(const float* const* channels, int channelCount, qsizetype frames);
    // A print of a planar signal (channel after channel) that two renders share when they are
    // the same sound: the length and a coarse level envelope.
    static quint64 fingerprint(const float* const* channels, int channelCount, qsizetype frames);

    // The verdict of a program that finished rendering, before the batch's duplicate check.
    static Kind judge(const RenderStats& stats);
    static int flags(const RenderStats& stats);
    // The flags a render's features give; a render where nothing sounds gets none.
    static int featureFlags(double flatness, double soundingSeconds);
    // Marks as duplicates the programs whose compared signal repeats an earlier one's. Only Ok
    // programs are compared; candidates share a fingerprint, then the samples decide.
    // The signals come through signalOf, so that a batch need not keep them all in memory.
    static void markDuplicates(QList<Kind>& verdicts, const QList<RenderStats>& stats,
                               const std::function<QList<float>(qsizetype)>& signalOf);

    static QString name(Kind kind);
    static QStringList flagNames(int flags);
};
