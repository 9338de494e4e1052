/*
 * Tells whether a signal repeats a kept one by comparing short sketches, not samples. Only entries
 * under the same fingerprint and of equal length are compared; a signal matching none is stored.
 * Signs depend on the sample index alone, which makes sketches comparable.
 */
#include "keptprograms.h"

#include <cmath>

namespace {

// splitmix64: the same ±1 sequence in every process, for every run.
quint64 mix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

} // namespace

KeptPrograms::Sketch KeptPrograms::sketch(const QList<float>& signal, double* energy)
{
    Sketch out{};
    double sum = 0.0;
    for (qsizetype i = 0; i < signal.size(); ++i) {
        const double v = std::isfinite(signal[i]) ? double(signal[i]) : 0.0;
        sum += v * v;
        // One hash gives the signs of all 32 projections of this sample.
        const quint64 signs = mix(quint64(i));
        // Bit k gives projection k its sign.
        for (int k = 0; k < kProjections; ++k)
            out[size_t(k)] += (signs >> k) & 1 ? v : -v;
    }
    // Scaled so that squared sketch distance estimates squared signal distance, comparable with an
    // energy.
    for (double& p : out)
        p /= std::sqrt(double(kProjections));
    *energy = sum;
    return out;
}

bool KeptPrograms::repeatsOrKeep(quint64 fingerprint, const QList<float>& signal)
{
    double energy = 0.0;
    Entry entry{signal.size(), sketch(signal, &energy)};
    const double ratio = Verdict::fromDbfs(Verdict::kDuplicateDb);
    // Squared like the distance, and relative to the new signal's energy.
    const double limit = ratio * ratio * energy;
    for (auto it = kept.constFind(fingerprint); it != kept.cend() && it.key() == fingerprint;
         ++it) {
        if (it->length != entry.length)
            continue;
        double distance = 0.0;
        for (int k = 0; k < kProjections; ++k) {
            const double d = entry.sketch[size_t(k)] - it->sketch[size_t(k)];
            distance += d * d;
        }
        // Equality counts: for two silent signals both sides are 0.
        if (distance <= limit)
            return true;
    }
    kept.insert(fingerprint, entry);
    return false;
}
