/*
 * Carries one render's measurements into two other forms: a keyed map that can be read back, and a
 * flat list of numbers for comparing sounds. toCbor() and fromCbor() mirror each other, so a key
 * changed in one must change in the other, and toJson() follows because it converts the same map.
 * vector() and vectorNames() build parallel lists matched by position alone, and
 * SoundSpace::featureFloors() follows the same order. True peak, the fundamental with its
 * confidence, and the sounding time are kept in the map but take no part in the vector.
 */
#include "soundfeatures.h"
#include "jsonkey.h"

#include "verdict.h"

#include <QCborArray>
#include <cmath>

namespace {

// Floors of the vector's logarithms and of its loudness: below them every value sounds alike.
constexpr double kFloorHz = 20.0;
constexpr double kFloorFlatness = 1e-3; // below it, every sound is a pure tone
constexpr double kFloorSeconds = 0.005;
constexpr double kFloorLufs = -70.0; // the absolute gate of the loudness measure
constexpr double kCeilingLufs = 30.0;

// JSON has no infinity, so a level that is not finite is stored as null, which readLevel() turns
// back into minus infinity.
QCborValue level(double db)
{
    return std::isfinite(db) ? QCborValue(db) : QCborValue(QCborValue::Null);
}

QCborArray numbers(const std::array<double, SoundFeatures::kMfccCount>& values)
{
    QCborArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Null is a valid level here, but a missing key is not: the map gives an undefined value for it,
// which is neither null nor a number, and the read fails.
bool readLevel(const QCborMap& map, const char* name, double* value)
{
    const QCborValue v = map.value(jsonKey(name));
    if (v.isNull()) {
        *value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (!v.isDouble() && !v.isInteger())
        return false;
    *value = v.toDouble();
    return true;
}

bool readNumber(const QCborMap& map, const char* name, double* value)
{
    const QCborValue v = map.value(jsonKey(name));
    if (!v.isDouble() && !v.isInteger())
        return false;
    *value = v.toDouble();
    return std::isfinite(*value);
}

bool readNumbers(const QCborMap& map, const char* name,
                 std::array<double, SoundFeatures::kMfccCount>* values)
{
    // toArray() gives an empty array for a missing key or another type, so the size check below
    // rejects those as well as a wrong count.
    const QCborArray array = map.value(jsonKey(name)).toArray();
    if (array.size() != SoundFeatures::kMfccCount)
        return false;
    for (int i = 0; i < SoundFeatures::kMfccCount; ++i) {
        if (!array[i].isDouble() && !array[i].isInteger())
            return false;
        (*values)[size_t(i)] = array[i].toDouble();
    }
    return true;
}

double logOf(double value, double floor)
{
    // The floor is applied before the logarithm, so a 0 never becomes minus infinity: 0 Hz with a
    // floor of 20 gives log2(20), about 4.32, the same as 15 Hz.
    return std::log2(std::max(value, floor));
}

} // namespace

int SoundFeatures::flags() const
{
    return Verdict::featureFlags(flatness, soundingSeconds);
}

QCborMap SoundFeatures::toCbor() const
{
    QCborMap map;
    map[jsonKey("loudness_lufs")] = level(loudnessLufs);
    if (!std::isfinite(loudnessLufs))
        map[jsonKey("loudness_reason")] = loudnessReason;
    map[jsonKey("true_peak_dbtp")] = level(truePeakDbtp);
    map[jsonKey("centroid_hz")] = centroidHz;
    map[jsonKey("spread_hz")] = spreadHz;
    map[jsonKey("flatness")] = flatness;
    map[jsonKey("rolloff_hz")] = rolloffHz;
    map[jsonKey("mfcc_mean")] = numbers(mfccMean);
    map[jsonKey("mfcc_std")] = numbers(mfccStd);
    // A fundamental of 0 means that no pitch was found; null keeps a reader from taking it for a
    // frequency.
    map[jsonKey("f0_hz")] = f0Hz > 0.0 ? QCborValue(f0Hz) : QCborValue(QCborValue::Null);
    map[jsonKey("f0_confidence")] = f0Confidence;
    map[jsonKey("attack_s")] = attackSeconds;
    map[jsonKey("length_s")] = lengthSeconds;
    map[jsonKey("sounding_s")] = soundingSeconds;
    return map;
}

QJsonObject SoundFeatures::toJson() const
{
    return toCbor().toJsonObject();
}

bool SoundFeatures::fromCbor(const QCborMap& map, SoundFeatures* features)
{
    // Everything is read into a local copy first, because the helpers may write some fields before
    // a later one fails. The caller's object is assigned only on full success.
    SoundFeatures f;
    // An explicit null leaves f0Hz at its default of 0. A missing key is undefined instead, so it
    // goes on to readNumber() and fails.
    const QCborValue f0 = map.value(jsonKey("f0_hz"));
    const bool ok =
        readLevel(map, "loudness_lufs", &f.loudnessLufs) &&
        readLevel(map, "true_peak_dbtp", &f.truePeakDbtp) &&
        readNumber(map, "centroid_hz", &f.centroidHz) &&
        readNumber(map, "spread_hz", &f.spreadHz) && readNumber(map, "flatness", &f.flatness) &&
        readNumber(map, "rolloff_hz", &f.rolloffHz) && readNumbers(map, "mfcc_mean", &f.mfccMean) &&
        readNumbers(map, "mfcc_std", &f.mfccStd) &&
        (f0.isNull() || readNumber(map, "f0_hz", &f.f0Hz)) &&
        readNumber(map, "f0_confidence", &f.f0Confidence) &&
        readNumber(map, "attack_s", &f.attackSeconds) &&
        readNumber(map, "length_s", &f.lengthSeconds) &&
        readNumber(map, "sounding_s", &f.soundingSeconds);
    if (!ok)
        return false;
    // The reason is written only beside a null loudness, so its absence is no error and reads as
    // an empty string.
    f.loudnessReason = map.value(jsonKey("loudness_reason")).toString();
    *features = f;
    return true;
}

QStringList SoundFeatures::vectorNames()
{
    QStringList names{jsonKey("loudness_lufs"), jsonKey("log2_centroid"), jsonKey("log2_spread"),
                      jsonKey("log2_flatness"), jsonKey("log2_rolloff")};
    for (int i = 0; i < kMfccCount; ++i)
        names << QStringLiteral("mfcc_mean_%1").arg(i);
    for (int i = 0; i < kMfccCount; ++i)
        names << QStringLiteral("mfcc_std_%1").arg(i);
    names << jsonKey("log2_attack") << jsonKey("log2_length");
    return names;
}

QList<double> SoundFeatures::vector() const
{
    QList<double> v;
    v.reserve(kVectorSize);
    // Silence enters the vector as -70, since one infinite entry would make every distance to it
    // infinite or NaN.
    v << std::clamp(std::isfinite(loudnessLufs) ? loudnessLufs : kFloorLufs, kFloorLufs,
                    kCeilingLufs);
    v << logOf(centroidHz, kFloorHz) << logOf(spreadHz, kFloorHz) << logOf(flatness, kFloorFlatness)
      << logOf(rolloffHz, kFloorHz);
    for (double m : mfccMean)
        v << m;
    for (double s : mfccStd)
        v << s;
    // An attack of 0 counts as 5 ms, about -7.64 in log2. These two end the vector: 1 + 4 + 13 +
    // 13 + 2 = 33 numbers, which must stay equal to kVectorSize for SoundSpace to apply its own
    // floors.
    v << logOf(attackSeconds, kFloorSeconds) << logOf(lengthSeconds, kFloorSeconds);
    return v;
}
