#include "soundanalyser.h"

#include "loudnessmeter.h"

#include <aubio/aubio.h>
#include <fftw3.h>

#include <QStringLiteral>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int kBins = SoundAnalyser::kFrameSize / 2 + 1;
// The envelope's steps averaged into one level (20 ms), and how near the highest level a peak is.
constexpr qsizetype kSmoothSteps = 4;
const double kPeakTolerance = std::pow(10.0, -0.5 / 10.0);
// A mel band's floor before its logarithm (aubio's own MFCC floors at about the same).
constexpr float kBandFloor = 1e-10f;
// The spectra's floor, far below anything a normalized frame holds.
constexpr double kPowerFloor = 1e-20;

// FFTW's planner and aubio's constructors (which plan too) are not safe to run at once.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Denormals flushed to zero while the analyser runs: a plug-in's fading tail would otherwise
// slow every filter in it a hundredfold. The caller's mode comes back afterwards.
class FlushDenormals
{
public:
#if defined(__SSE__)
    FlushDenormals() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | 0x8040);
    }
    ~FlushDenormals()
    {
        _mm_setcsr(saved);
    }

private:
    unsigned saved;
#endif
};

double median(std::vector<double> values)
{
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + qsizetype(middle), values.end());
    return values[middle];
}

} // namespace

struct SoundAnalyser::Private
{
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    std::vector<float> window;
    // The MFCCs: aubio's mel bands (Slaney's) and DCT, as aubio's own MFCC applies them, but
    // each band summed over its few bins only rather than over the whole spectrum.
    struct Band
    {
        int first = 0;
        std::vector<float> weights;
    };
    std::vector<Band> bands;
    aubio_dct_t* dct = nullptr;
    fvec_t* bandLogs = nullptr;
    fvec_t* cepstrum = nullptr;
    std::vector<float> norm;
    aubio_pitch_t* pitch = nullptr;
    fvec_t* hop = nullptr;
    fvec_t* pitchOut = nullptr;
    // Reused between renders.
    std::vector<float> interleaved;
    std::vector<float> mono;
    std::vector<double> power;

    Private()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        in = fftwf_alloc_real(kFrameSize);
        out = fftwf_alloc_complex(kBins);
        // Estimated, not measured: the same plan, and so the same numbers, on every run.
        plan = fftwf_plan_dft_r2c_1d(kFrameSize, in, out, FFTW_ESTIMATE);
        window.resize(kFrameSize);
        for (int i = 0; i < kFrameSize; ++i)
            window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFrameSize));
        melBands();
        dct = new_aubio_dct(kMelBands);
        bandLogs = new_fvec(kMelBands);
        cepstrum = new_fvec(kMelBands);
        norm.resize(kBins);
        pitch = new_aubio_pitch("yinfast", kFrameSize, kHopSize, kSampleRate);
        if (pitch) {
            aubio_pitch_set_unit(pitch, "Hz");
            aubio_pitch_set_silence(pitch, -90.0f);
        }
        hop = new_fvec(kHopSize);
        pitchOut = new_fvec(1);
        power.resize(kBins);
    }

    ~Private()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        del_fvec(pitchOut);
        del_fvec(hop);
        if (pitch)
            del_aubio_pitch(pitch);
        del_fvec(cepstrum);
        del_fvec(bandLogs);
        if (dct)
            del_aubio_dct(dct);
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }

    void melBands()
    {
        aubio_filterbank_t* bank = new_aubio_filterbank(kMelBands, kFrameSize);
        if (!bank)
            return;
        aubio_filterbank_set_mel_coeffs_slaney(bank, kSampleRate);
        const fmat_t* coefficients = aubio_filterbank_get_coeffs(bank);
        for (int b = 0; b < kMelBands; ++b) {
            Band band;
            int last = -1;
            for (int k = 0; k < kBins; ++k) {
                if (fmat_get_sample(coefficients, uint_t(b), uint_t(k)) != 0.0f) {
                    if (last < 0)
                        band.first = k;
                    last = k;
                }
            }
            for (int k = band.first; k <= last; ++k)
                band.weights.push_back(fmat_get_sample(coefficients, uint_t(b), uint_t(k)));
            bands.push_back(std::move(band));
        }
        del_aubio_filterbank(bank);
    }
    void mfccs(std::array<double, SoundFeatures::kMfccCount>& result)
    {
        if (bands.size() != size_t(kMelBands) || !dct)
            return;
        for (int b = 0; b < kMelBands; ++b) {
            const Band& band = bands[size_t(b)];
            float sum = 0.0f;
            for (size_t i = 0; i < band.weights.size(); ++i)
                sum += band.weights[i] * norm[size_t(band.first) + i];
            fvec_set_sample(bandLogs, std::log10(std::max(sum, kBandFloor)), uint_t(b));
        }
        aubio_dct_do(dct, bandLogs, cepstrum);
        for (int i = 0; i < SoundFeatures::kMfccCount; ++i)
            result[size_t(i)] = fvec_get_sample(cepstrum, uint_t(i));
    }

    // The level a frame must reach to sound (0 when none does).
    double envelope(const float* const* channels, int channelCount, qsizetype frames, double scale,
                    double floor, SoundFeatures& f);
    void spectra(const float* const* channels, int channelCount, qsizetype frames, double scale,
                 double gate, SoundFeatures& f);
    void fundamental(qsizetype frames, double gate, SoundFeatures& f);
};

SoundAnalyser::SoundAnalyser() : d(std::make_unique<Private>()) {}

SoundAnalyser::~SoundAnalyser() = default;

double SoundAnalyser::Private::envelope(const float* const* channels, int channelCount,
                                        qsizetype frames, double scale, double floor,
                                        SoundFeatures& f)
{
    const qsizetype steps = (frames + kEnvelopeStep - 1) / kEnvelopeStep;
    std::vector<double> levels(size_t(steps), 0.0);
    for (qsizetype s = 0; s < steps; ++s) {
        const qsizetype begin = s * kEnvelopeStep;
        const qsizetype end = std::min(frames, begin + kEnvelopeStep);
        double sum = 0.0;
        for (int c = 0; c < channelCount; ++c) {
            for (qsizetype i = begin; i < end; ++i) {
                const double x = double(channels[c][i]) * scale;
                sum += x * x;
            }
        }
        levels[size_t(s)] = sum / double((end - begin) * channelCount);
    }
    // Each step's level over 20 ms around it: two periods of the lowest notes, so that a steady
    // tone has a steady level.
    std::vector<double> smooth(levels.size(), 0.0);
    for (qsizetype s = 0; s < steps; ++s) {
        const qsizetype from = std::max<qsizetype>(0, s - kSmoothSteps / 2);
        const qsizetype to = std::min(steps, s + kSmoothSteps / 2);
        double sum = 0.0;
        for (qsizetype t = from; t < to; ++t)
            sum += levels[size_t(t)];
        smooth[size_t(s)] = sum / double(to - from);
    }
    levels.swap(smooth);
    const double loudest = steps > 0 ? *std::max_element(levels.begin(), levels.end()) : 0.0;
    if (!(loudest > floor))
        return 0.0;
    const double top = loudest * std::pow(10.0, -kAttackRangeDb / 10.0);
    const double bottom = std::max(floor, loudest * std::pow(10.0, -kSoundingRangeDb / 10.0));
    // The first stretch within 3 dB of the loudest, and in it the first step within half a decibel
    // of its own highest: the peak, unmoved by a steady tone's ripple.
    qsizetype first = 0;
    while (levels[size_t(first)] < top)
        ++first;
    qsizetype end = first;
    double highest = 0.0;
    while (end < steps && levels[size_t(end)] >= top)
        highest = std::max(highest, levels[size_t(end++)]);
    qsizetype peak = first;
    while (levels[size_t(peak)] < highest * kPeakTolerance)
        ++peak;
    f.attackSeconds = (double(peak) + 0.5) * kEnvelopeStep / kSampleRate;
    qsizetype last = -1;
    qsizetype sounding = 0;
    for (qsizetype s = 0; s < steps; ++s) {
        if (levels[size_t(s)] >= bottom) {
            last = s;
            ++sounding;
        }
    }
    f.lengthSeconds = double(std::min(frames, (last + 1) * kEnvelopeStep)) / kSampleRate;
    f.soundingSeconds = double(sounding) * kEnvelopeStep / kSampleRate;
    return bottom;
}

void SoundAnalyser::Private::spectra(const float* const* channels, int channelCount,
                                     qsizetype frames, double scale, double gate, SoundFeatures& f)
{
    const double binHz = double(kSampleRate) / kFrameSize;
    std::array<double, SoundFeatures::kMfccCount> sum{};
    std::array<double, SoundFeatures::kMfccCount> squares{};
    double centroids = 0.0, spreads = 0.0, flatnesses = 0.0, rolloffs = 0.0;
    int counted = 0;
    // Frames side by side over the sounding length, at most kMaxSpectra of them spread evenly:
    // a long tail costs no more than a short one.
    const qsizetype span = std::min(frames, qsizetype(std::ceil(f.lengthSeconds * kSampleRate)));
    const qsizetype available = std::max<qsizetype>(1, (span + kFrameSize - 1) / kFrameSize);
    const qsizetype taken = std::min<qsizetype>(available, kMaxSpectra);
    for (qsizetype t = 0; t < taken; ++t) {
        const qsizetype start = t * available / taken * kFrameSize;
        // The frame's level decides whether it sounds, before any transform is spent on it.
        double energy = 0.0;
        const qsizetype n = std::min<qsizetype>(kFrameSize, frames - start);
        for (int c = 0; c < channelCount; ++c) {
            for (qsizetype i = 0; i < n; ++i) {
                const double x = double(channels[c][start + i]) * scale;
                energy += x * x;
            }
        }
        if (!(energy / double(kFrameSize * channelCount) >= gate))
            continue;
        std::fill(power.begin(), power.end(), 0.0);
        for (int c = 0; c < channelCount; ++c) {
            for (int i = 0; i < kFrameSize; ++i) {
                in[i] = i < n ? float(double(channels[c][start + i]) * scale) * window[size_t(i)]
                              : 0.0f;
            }
            fftwf_execute(plan);
            for (int k = 0; k < kBins; ++k)
                power[size_t(k)] += double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
        }
        double magnitudes = 0.0, weighted = 0.0, logs = 0.0, powers = 0.0;
        for (int k = 0; k < kBins; ++k) {
            const double m = std::sqrt(power[size_t(k)]);
            norm[k] = float(m);
            magnitudes += m;
            weighted += m * k * binHz;
            if (k > 0) { // the mean level is no part of a spectrum's shape
                logs += std::log(power[size_t(k)] + kPowerFloor);
                powers += power[size_t(k)] + kPowerFloor;
            }
        }
        if (!(magnitudes > 0.0))
            continue;
        const double centroid = weighted / magnitudes;
        double deviation = 0.0, below = 0.0;
        int rolloff = kBins - 1;
        for (int k = 0; k < kBins; ++k) {
            const double m = norm[k];
            deviation += m * (k * binHz - centroid) * (k * binHz - centroid);
            below += m;
            if (rolloff == kBins - 1 && below >= kRolloffShare * magnitudes)
                rolloff = k;
        }
        const int shapeBins = kBins - 1;
        centroids += centroid;
        spreads += std::sqrt(deviation / magnitudes);
        flatnesses += std::exp(logs / shapeBins) / (powers / shapeBins);
        rolloffs += rolloff * binHz;
        std::array<double, SoundFeatures::kMfccCount> coefficients{};
        mfccs(coefficients);
        for (int i = 0; i < SoundFeatures::kMfccCount; ++i) {
            const double v = coefficients[size_t(i)];
            sum[size_t(i)] += v;
            squares[size_t(i)] += v * v;
        }
        ++counted;
    }
    if (counted == 0)
        return;
    f.centroidHz = centroids / counted;
    f.spreadHz = spreads / counted;
    f.flatness = std::clamp(flatnesses / counted, 0.0, 1.0);
    f.rolloffHz = rolloffs / counted;
    for (int i = 0; i < SoundFeatures::kMfccCount; ++i) {
        const double mean = sum[size_t(i)] / counted;
        f.mfccMean[size_t(i)] = mean;
        f.mfccStd[size_t(i)] = std::sqrt(std::max(0.0, squares[size_t(i)] / counted - mean * mean));
    }
}

void SoundAnalyser::Private::fundamental(qsizetype frames, double gate, SoundFeatures& f)
{
    if (!pitch)
        return;
    std::vector<double> pitches;
    double confidences = 0.0;
    int sounding = 0;
    // At most kMaxPitchFrames frames spread evenly over the sounding length; each is given to
    // the tracker as its two halves, so that it sees that frame alone.
    const qsizetype span = std::min(frames, qsizetype(std::ceil(f.lengthSeconds * kSampleRate)));
    const qsizetype available = std::max<qsizetype>(1, (span + kFrameSize - 1) / kFrameSize);
    const qsizetype taken = std::min<qsizetype>(available, kMaxPitchFrames);
    for (qsizetype t = 0; t < taken; ++t) {
        const qsizetype frame = t * available / taken * kFrameSize;
        double energy = 0.0;
        for (qsizetype start = frame; start < frame + kFrameSize; start += kHopSize) {
            for (int i = 0; i < kHopSize; ++i) {
                const float x = start + i < frames ? mono[size_t(start + i)] : 0.0f;
                fvec_set_sample(hop, x, uint_t(i));
                energy += double(x) * x;
            }
            aubio_pitch_do(pitch, hop, pitchOut);
        }
        if (!(energy / kFrameSize >= gate))
            continue;
        const double confidence = std::clamp(double(aubio_pitch_get_confidence(pitch)), 0.0, 1.0);
        const double hz = fvec_get_sample(pitchOut, 0);
        ++sounding;
        confidences += std::isfinite(confidence) ? confidence : 0.0;
        if (confidence >= kPitchConfidence && std::isfinite(hz) && hz > 0.0)
            pitches.push_back(hz);
    }
    if (sounding > 0)
        f.f0Confidence = confidences / sounding;
    if (!pitches.empty())
        f.f0Hz = median(std::move(pitches));
}

std::optional<SoundFeatures> SoundAnalyser::analyse(const float* const* channels, int channelCount,
                                                    qsizetype frames)
{
    channelCount = std::max(0, channelCount);
    frames = std::max<qsizetype>(0, frames);
    // One pass: finite or not, the peak, and the energy (in double, where even float's largest
    // values squared and summed stay finite).
    double peak = 0.0;
    double energy = 0.0;
    for (int c = 0; c < channelCount; ++c) {
        for (qsizetype i = 0; i < frames; ++i) {
            const float x = channels[c][i];
            if (!std::isfinite(x))
                return std::nullopt;
            const double v = x;
            peak = std::max(peak, std::abs(v));
            energy += v * v;
        }
    }
    const FlushDenormals flush;
    SoundFeatures f;
    if (channelCount == 0 || frames == 0) {
        f.loudnessReason = QStringLiteral("nothing was rendered");
        return f;
    }
    auto measureLoudness = [&](qsizetype measured) {
        const LoudnessMeter meter =
            LoudnessMeter::measure(channels, channelCount, measured, &d->interleaved);
        f.loudnessLufs = meter.lufs;
        f.truePeakDbtp = meter.truePeakDbtp;
        f.loudnessReason = meter.reason;
    };
    // The shape of a sound does not depend on its level: the analysis runs at an RMS of 1,
    // which also keeps a signal of 1e30 or of denormals inside float's range. (Not at a peak of
    // 1: a sound's peak moves with its partials' phases, which nobody hears.)
    const double rms = std::sqrt(energy / (double(frames) * channelCount));
    if (!(rms > 0.0)) {
        measureLoudness(frames);
        return f;
    }
    const double scale = 1.0 / rms;
    const double floor = std::pow(10.0, (kSoundingFloorDbfs - 20.0 * std::log10(rms)) / 10.0);
    const double gate = d->envelope(channels, channelCount, frames, scale, floor, f);
    // What lies 60 dB below the loudest is far below the measure's relative gate: the loudness
    // reads the sounding length and one gating block more.
    const qsizetype sounding =
        qsizetype(std::ceil(f.lengthSeconds * kSampleRate)) + qsizetype(0.4 * kSampleRate);
    measureLoudness(gate > 0.0 ? std::min(frames, sounding) : frames);
    if (!(gate > 0.0))
        return f;
    d->spectra(channels, channelCount, frames, scale, gate, f);
    d->mono.resize(size_t(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        double mix = 0.0;
        for (int c = 0; c < channelCount; ++c)
            mix += channels[c][i];
        d->mono[size_t(i)] = float(mix * scale / channelCount);
    }
    d->fundamental(frames, gate, f);
    return f;
}
