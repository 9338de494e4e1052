/*
 * Reduces a sound to spectrograms at several resolutions plus optional traits, and sums the
 * weighted differences between two such analyses. analyse does the measuring and compare only
 * arithmetic, so toTarget can reuse one stored analysis of the target and measure just the new
 * sound. The FFT plans and buffers belong to the object and are overwritten by each analysis, so
 * one object must not analyse on two threads at once. The planner lock covers the making and
 * destroying of plans, not their use.
 */
#include "sounddistance.h"

#include "soundanalyser.h"
#include "soundfeatures.h"

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <mutex>

namespace {
// FFTW's planner is not thread-safe: plans are made and destroyed one at a time.
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

// Added to a power before the logarithm, so that zero power gives -200 dB instead of minus
// infinity.
constexpr double kTiny = 1e-20;
} // namespace

struct SoundDistance::Analysis
{
    struct Resolution
    {
        int frames = 0;
        int bins = 0;
        // Per frame and bin: dB below the sound's loudest bin, at most kRangeDb.
        std::vector<float> relative;
        std::vector<char> sounding; // per frame: a bin above the floor
    };
    std::array<Resolution, kFftSizes.size()> resolutions;
    bool silent = true;
    std::optional<Traits> traits;
};

struct SoundDistance::Private
{
    struct Plan
    {
        int size = 0;
        float* in = nullptr;
        fftwf_complex* out = nullptr;
        fftwf_plan plan = nullptr;
        std::vector<float> window;
    };
    std::array<Plan, kFftSizes.size()> plans;
    Describe describe;
    std::optional<Analysis> target;
};

// traitsOf copies the coefficients index by index, so both arrays need the same length.
static_assert(SoundDistance::kMfccCount == SoundFeatures::kMfccCount);

SoundDistance::SoundDistance() : SoundDistance(soundFeatures()) {}

SoundDistance::Describe SoundDistance::soundFeatures()
{
    // Held by a shared pointer because std::function must be copyable. Copies of the returned
    // function use the same analyser, which lives as long as the last of them.
    auto analyser = std::make_shared<SoundAnalyser>();
    return [analyser](const float* samples, qsizetype count) -> std::optional<Traits> {
        const float* channels[] = {samples};
        const std::optional<SoundFeatures> features = analyser->analyse(channels, 1, count);
        if (!features)
            return std::nullopt;
        return traitsOf(*features);
    };
}

SoundDistance::Traits SoundDistance::traitsOf(const SoundFeatures& features)
{
    Traits traits;
    traits.loudnessLufs = features.loudnessLufs;
    for (int i = 0; i < kMfccCount; ++i)
        traits.mfccMean[size_t(i)] = features.mfccMean[size_t(i)];
    return traits;
}

SoundDistance::SoundDistance(Describe describe) : d(std::make_unique<Private>())
{
    d->describe = std::move(describe);
    std::lock_guard<std::mutex> guard(plannerLock());
    for (size_t r = 0; r < kFftSizes.size(); ++r) {
        Private::Plan& p = d->plans[r];
        p.size = kFftSizes[r];
        p.in = fftwf_alloc_real(size_t(p.size));
        p.out = fftwf_alloc_complex(size_t(p.size / 2 + 1));
        // The plan is tied to these two buffers, so analyse has to copy each frame into in and
        // read the result from out. A real transform of N samples gives N / 2 + 1 bins.
        p.plan = fftwf_plan_dft_r2c_1d(p.size, p.in, p.out, FFTW_ESTIMATE);
        p.window.resize(size_t(p.size));
        // Dividing by size, not size - 1, makes two windows half a size apart add up to exactly 1
        // at each sample.
        for (int i = 0; i < p.size; ++i)
            p.window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / p.size));
    }
}

SoundDistance::~SoundDistance()
{
    std::lock_guard<std::mutex> guard(plannerLock());
    for (Private::Plan& p : d->plans) {
        fftwf_destroy_plan(p.plan);
        fftwf_free(p.in);
        fftwf_free(p.out);
    }
}

qsizetype SoundDistance::onset(const std::vector<float>& sound)
{
    // Samples that are not finite are passed over here and in the scan below. A single infinite
    // one would otherwise raise the threshold above every real sample.
    float peak = 0.0f;
    for (const float s : sound)
        peak = std::isfinite(s) ? std::max(peak, std::abs(s)) : peak;
    if (peak <= 0.0f)
        return 0;
    // -40 dB is a factor of 0.01, so with a peak of 0.5 the onset is the first sample whose
    // magnitude reaches 0.005.
    const float threshold = peak * float(std::pow(10.0, kOnsetDb / 20.0));
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::isfinite(sound[i]) && std::abs(sound[i]) >= threshold)
            return qsizetype(i);
    }
    return 0;
}

SoundDistance::Analysis SoundDistance::analyse(const std::vector<float>& sound, const Traits* known)
{
    Analysis analysis;
    const qsizetype start = onset(sound);
    const qsizetype span = qsizetype(kSeconds * kSampleRate);
    const qsizetype available = std::min(span, qsizetype(sound.size()) - start);
    // The compared span from the onset, padded with silence for the last frames; a sample that
    // is not a number counts as silence.
    std::vector<float> padded(size_t(span + kFftSizes.back()), 0.0f);
    for (qsizetype i = 0; i < available; ++i) {
        const float v = sound[size_t(start + i)];
        padded[size_t(i)] = std::isfinite(v) ? v : 0.0f;
    }
    for (size_t r = 0; r < kFftSizes.size(); ++r) {
        Private::Plan& p = d->plans[r];
        Analysis::Resolution& res = analysis.resolutions[r];
        const int hop = p.size / kHopDivisor;
        res.bins = p.size / 2 + 1;
        // Derived from the fixed span and not from the sound's length, so two analyses have equal
        // frame counts and compare can pair frames by index. At 48 kHz the span is 96000 samples;
        // size 1024 has a hop of 512 and 187 frames. The last starts at 95232 and ends at 96256,
        // past the span but within padded.
        res.frames = int(span / hop);
        res.relative.assign(size_t(res.frames) * size_t(res.bins), 0.0f);
        res.sounding.assign(size_t(res.frames), 0);
        // Lower than any transformed bin. It keeps this value when no frame is transformed, as for
        // an empty sound, and the silence test below then holds.
        float loudest = -1e30f;
        const float nothing = float(10.0 * std::log10(kTiny));
        for (int f = 0; f < res.frames; ++f) {
            const qsizetype at = qsizetype(f) * hop;
            float* row = res.relative.data() + size_t(f) * size_t(res.bins);
            // Past the sound's end (most frames of a short sound) there is nothing to transform.
            if (at >= available) {
                // The same -200 dB that a transformed frame of zeros would give, so the second
                // pass need not tell the two apart.
                std::fill(row, row + res.bins, nothing);
                continue;
            }
            const float* from = padded.data() + at;
            for (int i = 0; i < p.size; ++i)
                p.in[i] = from[i] * p.window[size_t(i)];
            fftwf_execute(p.plan);
            for (int k = 0; k < res.bins; ++k) {
                const float power = p.out[k][0] * p.out[k][0] + p.out[k][1] * p.out[k][1];
                row[k] = 10.0f * std::log10(power + float(kTiny));
                loudest = std::max(loudest, row[k]);
            }
        }
        // Each sound against its own loudest bin: the shape, whatever the level (loudness is a
        // term of its own).
        const float floorDb = loudest - float(kRangeDb);
        // Silence means that no bin rose more than 1 dB above the -200 dB of zero power. The sound
        // as a whole counts as silent only if this holds at each resolution.
        const bool silent = loudest <= float(10.0 * std::log10(kTiny)) + 1.0f;
        analysis.silent = analysis.silent && silent;
        // A second pass, because loudest is known only after all frames. Values end between -80
        // and 0: with the loudest bin at 20 dB the floor is -60, so a bin at -10 becomes -30 and
        // one at -90 becomes -80. A silent sound gets -80 throughout and no sounding frames.
        for (int f = 0; f < res.frames; ++f) {
            float* row = res.relative.data() + size_t(f) * size_t(res.bins);
            bool sounding = false;
            for (int k = 0; k < res.bins; ++k) {
                sounding = sounding || (!silent && row[k] > floorDb);
                row[k] = silent ? -float(kRangeDb) : std::max(row[k], floorDb) - loudest;
            }
            res.sounding[size_t(f)] = sounding ? 1 : 0;
        }
    }
    // Without given traits and without a result from Describe, traits stays empty and compare
    // leaves the MFCC and loudness terms at 0.
    if (known)
        analysis.traits = *known;
    else if (d->describe)
        // From the onset on too, so that leading silence changes nothing.
        analysis.traits = d->describe(sound.data() + start, qsizetype(sound.size()) - start);
    return analysis;
}

SoundDistance::Terms SoundDistance::compare(const Analysis& a, const Analysis& b) const
{
    Terms terms;
    double spectral = 0.0;
    for (size_t r = 0; r < kFftSizes.size(); ++r) {
        const Analysis::Resolution& x = a.resolutions[r];
        const Analysis::Resolution& y = b.resolutions[r];
        double sum = 0.0;
        qint64 counted = 0;
        for (int f = 0; f < x.frames; ++f) {
            // Frames where both are silent say nothing of the difference.
            if (!x.sounding[size_t(f)] && !y.sounding[size_t(f)])
                continue;
            const float* p = x.relative.data() + size_t(f) * size_t(x.bins);
            const float* q = y.relative.data() + size_t(f) * size_t(y.bins);
            for (int k = 0; k < x.bins; ++k)
                sum += std::abs(double(p[k]) - double(q[k]));
            counted += x.bins;
        }
        // The mean covers just the counted frames, so silence that both sounds share does not
        // dilute the difference. If no frame counted, the resolution adds 0 and the division is
        // avoided.
        spectral += counted > 0 ? sum / double(counted) : 0.0;
    }
    terms.spectral = spectral / double(kFftSizes.size());
    // Against its own loudest bin a pure tone is nearly all floor, as silence is: silence
    // against a sound is as far as the spectra get.
    if (a.silent != b.silent)
        terms.spectral = kRangeDb;
    if (a.traits && b.traits) {
        double squares = 0.0;
        for (int i = 1; i < kMfccCount; ++i) {
            const double diff = a.traits->mfccMean[size_t(i)] - b.traits->mfccMean[size_t(i)];
            squares += diff * diff;
        }
        terms.mfcc = std::sqrt(squares);
        // Loudness that is not finite or lies below -70 counts as -70. Silence against -20 LUFS
        // thus differs by 50 LU, not by infinity, which would make the total useless for ranking.
        const auto level = [](double lufs) {
            return std::isfinite(lufs) ? std::max(lufs, kSilenceLufs) : kSilenceLufs;
        };
        terms.loudness = std::abs(level(a.traits->loudnessLufs) - level(b.traits->loudnessLufs));
    }
    // A spectral difference of 6 dB, an MFCC distance of 10 and 4 LU give 6 + 10 + 2 = 18. No term
    // is negative, and smaller is closer.
    terms.total = kSpectralWeight * terms.spectral + kMfccWeight * terms.mfcc +
                  kLoudnessWeight * terms.loudness;
    return terms;
}

void SoundDistance::setTarget(const std::vector<float>& target)
{
    d->target = analyse(target);
}

SoundDistance::Terms SoundDistance::toTarget(const std::vector<float>& sound)
{
    // Without a target, an empty sound is analysed and stored as one, so distances are measured
    // from silence until setTarget is called.
    if (!d->target)
        setTarget({});
    const Analysis analysis = analyse(sound);
    return compare(*d->target, analysis);
}

SoundDistance::Terms SoundDistance::toTarget(const std::vector<float>& sound, const Traits& traits)
{
    if (!d->target)
        setTarget({});
    // analyse copies the traits, so the pointer is needed only during the call.
    const Analysis analysis = analyse(sound, &traits);
    return compare(*d->target, analysis);
}

SoundDistance::Terms SoundDistance::between(const std::vector<float>& a,
                                            const std::vector<float>& b)
{
    // Both analyses own their data, so the second may overwrite the shared FFT buffers. The stored
    // target is neither read nor changed.
    const Analysis x = analyse(a);
    const Analysis y = analyse(b);
    return compare(x, y);
}
