// The features of synthetic signals whose answers are known from their making: a tone's pitch
// and spectrum, noise's flatness, a ramp's attack, a decay's length, a sine's loudness under
// BS.1770, and buffers no render should hold.

#include "soundanalyser.h"
#include "verdict.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

constexpr int kRate = SoundAnalyser::kSampleRate;

QList<float> sine(double hz, double amplitude, double seconds)
{
    QList<float> out(qsizetype(seconds * kRate));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return out;
}

// White noise, spread evenly between -amplitude and +amplitude. The fixed seed gives the same
// samples on each run, so the limits in the tests cannot fail by chance.
QList<float> noise(double amplitude, double seconds, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<float> out(qsizetype(seconds * kRate));
    for (float& x : out)
        x = float(amplitude * (2.0 * random.generateDouble() - 1.0));
    return out;
}

// An empty right channel means mono. The length comes from the left alone, so a right channel that
// is given must be at least as long. The result is empty when the analyser refuses the buffer, so
// callers check it before reading a feature.
std::optional<SoundFeatures> analyse(const QList<float>& left, const QList<float>& right = {})
{
    static SoundAnalyser analyser; // one for the whole test, as in a worker
    const float* channels[2] = {left.constData(), right.constData()};
    return analyser.analyse(channels, right.isEmpty() ? 1 : 2, left.size());
}

} // namespace

class TestSoundFeatures : public QObject
{
    Q_OBJECT

private slots:
    void toneHasItsPitchAndLoudness_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("stereo");
        QTest::newRow("997 Hz mono") << 997.0 << false;
        QTest::newRow("997 Hz stereo") << 997.0 << true;
        QTest::newRow("110 Hz stereo") << 110.0 << true;
        QTest::newRow("3520 Hz mono") << 3520.0 << false;
    }
    void toneHasItsPitchAndLoudness()
    {
        QFETCH(double, hz);
        QFETCH(bool, stereo);
        const QList<float> tone = sine(hz, 0.1, 1.0);
        const std::optional<SoundFeatures> f = analyse(tone, stereo ? tone : QList<float>());
        QVERIFY(f);
        // A sine at -20 dBFS on both speakers (or a mono one heard on both) is -20 LUFS near
        // 1 kHz; K-weighting lifts high tones and lowers low ones by a few dB.
        if (hz == 997.0)
            QVERIFY2(std::abs(f->loudnessLufs + 20.0) < 0.1,
                     qPrintable(QString::number(f->loudnessLufs)));
        // An amplitude of 0.1 is 20 * log10(0.1) = -20 dB. True peak has no K-weighting, so unlike
        // the loudness this holds at each pitch in the table.
        QVERIFY2(std::abs(f->truePeakDbtp + 20.0) < 0.1,
                 qPrintable(QString::number(f->truePeakDbtp)));
        // One per cent is 1.1 Hz at 110 Hz and 35.2 Hz at 3520 Hz, so a pitch found an octave off
        // fails.
        QVERIFY2(std::abs(f->f0Hz - hz) < hz * 0.01, qPrintable(QString::number(f->f0Hz)));
        QVERIFY(f->f0Confidence > 0.9);
        QVERIFY2(std::abs(f->centroidHz - hz) < 60.0, qPrintable(QString::number(f->centroidHz)));
        QVERIFY(f->rolloffHz < hz + 100.0);
        QVERIFY(f->flatness < 0.01);
        QVERIFY(f->attackSeconds < 0.02);
        QVERIFY(std::abs(f->lengthSeconds - 1.0) < 0.01);
        QCOMPARE(f->flags(), 0);
    }

    void noiseIsNoiseLike()
    {
        // Different seeds keep the two channels unrelated; one seed for both would only give a
        // mono sound on two channels.
        const std::optional<SoundFeatures> f = analyse(noise(0.3, 1.0, 7), noise(0.3, 1.0, 8));
        QVERIFY(f);
        QVERIFY2(f->flatness > Verdict::kNoiseLikeFlatness,
                 qPrintable(QString::number(f->flatness)));
        // White noise has equal power across the band, so its centroid lies near the middle; the
        // accepted range is centred on 12000 Hz.
        QVERIFY(f->centroidHz > 10000.0 && f->centroidHz < 14000.0);
        QVERIFY(f->f0Confidence < 0.5);
        QVERIFY(f->flags() & Verdict::NoiseLike);
        // Comparing the whole list also proves that no other flag is set.
        QCOMPARE(Verdict::flagNames(f->flags()), QStringList{"noise-like"});
    }

    // The envelope: a linear rise to the loudest point, then an exponential fall of 60 dB in a
    // known time; and a burst shorter than the short flag's limit.
    void envelopeTimes()
    {
        QList<float> tone = sine(440.0, 0.5, 3.0);
        // The gain reaches 1 at 0.2 s and 10^-3, which is -60 dB, at 1.7 s. The tone goes on
        // falling until 3 s, so a length near 1.7 must come from the level and not from the size
        // of the buffer.
        const double rise = 0.2, fall = 1.5; // 60 dB over `fall` seconds after the rise
        for (qsizetype i = 0; i < tone.size(); ++i) {
            const double t = double(i) / kRate;
            tone[i] *= float(t < rise ? t / rise : std::pow(10.0, -3.0 * (t - rise) / fall));
        }
        const std::optional<SoundFeatures> f = analyse(tone);
        QVERIFY(f);
        QVERIFY2(std::abs(f->attackSeconds - rise) < 0.02,
                 qPrintable(QString::number(f->attackSeconds)));
        QVERIFY2(std::abs(f->lengthSeconds - (rise + fall)) < 0.03,
                 qPrintable(QString::number(f->lengthSeconds)));
        QCOMPARE(f->flags() & Verdict::Short, 0);

        // The 0.05 s piece starts a quarter of a second into one second of silence. The sounding
        // time must leave the silence out for the short flag to be set, while the attack counts
        // from the start of the buffer and so comes out near 0.25.
        QList<float> burst(kRate, 0.0f);
        const QList<float> piece = sine(440.0, 0.5, 0.05);
        std::copy(piece.begin(), piece.end(), burst.begin() + kRate / 4);
        const std::optional<SoundFeatures> b = analyse(burst);
        QVERIFY(b);
        QVERIFY(b->soundingSeconds < Verdict::kShortSeconds);
        QVERIFY(std::abs(b->attackSeconds - 0.25) < 0.05);
        QCOMPARE(Verdict::flagNames(b->flags()), QStringList{"short"});
    }

    // Everything but the loudness is measured at one level: a sound 40 dB down is the same sound.
    void levelMovesOnlyTheLoudness()
    {
        QList<float> loud = sine(220.0, 0.5, 1.0);
        const QList<float> hiss = noise(0.05, 1.0, 3);
        for (qsizetype i = 0; i < loud.size(); ++i)
            loud[i] += hiss[i];
        QList<float> quiet = loud;
        // A factor of 0.01 is -40 dB. Writing to the copy detaches it from the shared data, so the
        // loud signal keeps its level.
        for (float& x : quiet)
            x *= 0.01f;
        const std::optional<SoundFeatures> a = analyse(loud);
        const std::optional<SoundFeatures> b = analyse(quiet);
        QVERIFY(a && b);
        QVERIFY(std::abs(a->loudnessLufs - b->loudnessLufs - 40.0) < 0.05);
        const QList<double> va = a->vector(), vb = b->vector();
        // Starts at 1 because the loudness is at index 0 and differs by 40. The names follow the
        // order of the vector, so a failure prints the feature that moved.
        for (int i = 1; i < va.size(); ++i)
            QVERIFY2(std::abs(va[i] - vb[i]) < 1e-3, qPrintable(SoundFeatures::vectorNames()[i]));
    }

    // The same render twice gives the same numbers: nothing of one render stays for the next.
    void repeatable()
    {
        const QList<float> tone = sine(330.0, 0.3, 0.7);
        const std::optional<SoundFeatures> a = analyse(tone);
        // The result is dropped: this call is here to leave other data in the shared analyser,
        // louder and of another length, that would show in the second tone if it were not cleared.
        analyse(noise(0.9, 0.5, 1));
        const std::optional<SoundFeatures> b = analyse(tone);
        QVERIFY(a && b);
        QCOMPARE(a->toCbor(), b->toCbor());
    }

    void nonFiniteGetsNoFeatures_data()
    {
        QTest::addColumn<float>("bad");
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity();
    }
    void nonFiniteGetsNoFeatures()
    {
        QFETCH(float, bad);
        QList<float> tone = sine(440.0, 0.5, 0.5);
        // Only the last sample is bad, so a check that stops early would miss it.
        tone[tone.size() - 1] = bad;
        QVERIFY(!analyse(tone));
        // Here the left channel is clean and the right one holds the bad sample, so both channels
        // must be checked.
        QVERIFY(!analyse(sine(440.0, 0.5, 0.5), tone));
    }

    // Silence measures no loudness: null in the JSON, with the reason; no flags.
    void silenceHasNoLoudness()
    {
        const std::optional<SoundFeatures> f = analyse(QList<float>(kRate, 0.0f));
        QVERIFY(f);
        QVERIFY(std::isinf(f->loudnessLufs) && f->loudnessLufs < 0);
        QCOMPARE(f->flags(), 0);
        const QJsonObject json = f->toJson();
        QVERIFY(json.value("loudness_lufs").isNull());
        QVERIFY(json.value("true_peak_dbtp").isNull());
        QVERIFY(json.value("loudness_reason").toString().contains("silent"));
        QVERIFY(json.value("f0_hz").isNull());
        // The default of -1 tells a real 0 from a missing or null value, which would otherwise
        // read as 0 too.
        QCOMPARE(json.value("centroid_hz").toDouble(-1), 0.0);
    }

    // Buffers no plug-in should give, and a few some do: every number stays finite.
    void extremeBuffers_data()
    {
        QTest::addColumn<QList<float>>("samples");
        const float tiny = std::numeric_limits<float>::denorm_min();
        QTest::newRow("one sample") << QList<float>{0.5f};
        QTest::newRow("one zero") << QList<float>{0.0f};
        QTest::newRow("empty") << QList<float>{};
        QTest::newRow("all zero") << QList<float>(3000, 0.0f);
        QTest::newRow("denormals") << QList<float>(20000, tiny);
        // Finite as floats, but 1e30 squared is 1e60, far past the largest float of about 3.4e38,
        // so energies summed in float would become infinite.
        QList<float> huge = noise(1.0, 0.5, 9);
        for (float& x : huge)
            x *= 1e30f;
        QTest::newRow("noise at 1e30") << huge;
        QList<float> alternating(9000);
        for (qsizetype i = 0; i < alternating.size(); ++i)
            alternating[i] = i % 2 ? -1e30f : 1e30f;
        QTest::newRow("+-1e30 alternating") << alternating;
        QList<float> mixed = noise(1.0, 0.3, 5);
        // Steps of three make i even and odd in turn: 0, 6, 12 get the largest negative float and
        // 3, 9, 15 the smallest denormal, with plain noise between them.
        for (qsizetype i = 0; i < mixed.size(); i += 3)
            mixed[i] = i % 2 ? tiny : -std::numeric_limits<float>::max();
        QTest::newRow("float max and denormals") << mixed;
        QTest::newRow("DC") << QList<float>(kRate, 0.5f);
    }
    void extremeBuffers()
    {
        QFETCH(QList<float>, samples);
        const std::optional<SoundFeatures> f = analyse(samples);
        QVERIFY(f);
        // This covers silence as well, so the vector has to hold a finite number even where
        // loudnessLufs itself is minus infinity.
        for (double v : f->vector())
            QVERIFY(std::isfinite(v));
        QVERIFY(std::isfinite(f->f0Hz) && std::isfinite(f->f0Confidence));
        // Minus infinity is a valid answer here for a buffer with no loudness or peak; only NaN is
        // refused.
        QVERIFY(!std::isnan(f->loudnessLufs) && !std::isnan(f->truePeakDbtp));
        // Round trip through the compact form the worker sends.
        SoundFeatures back;
        // Goes through encoded bytes and back, so a value that survives only in the in-memory map
        // would be caught.
        QVERIFY(SoundFeatures::fromCbor(
            QCborValue::fromCbor(f->toCbor().toCborValue().toCbor()).toMap(), &back));
        QCOMPARE(back.toCbor(), f->toCbor());
    }

    void jsonNamesCarryUnits()
    {
        const std::optional<SoundFeatures> f = analyse(sine(440.0, 0.5, 1.0));
        QVERIFY(f);
        const QJsonObject json = f->toJson();
        // A steady tone has a loudness, a peak and a pitch, so none of these may be null as they
        // are for silence; isDouble() fails on null and on a missing name.
        for (const char* name :
             {"loudness_lufs", "true_peak_dbtp", "centroid_hz", "spread_hz", "flatness",
              "rolloff_hz", "f0_hz", "f0_confidence", "attack_s", "length_s"})
            QVERIFY2(json.value(name).isDouble(), name);
        QCOMPARE(json.value("mfcc_mean").toArray().size(), SoundFeatures::kMfccCount);
        QCOMPARE(json.value("mfcc_std").toArray().size(), SoundFeatures::kMfccCount);
        QVERIFY(!json.contains("loudness_reason"));
        // The two sizes must agree because names are looked up by vector index, as in
        // levelMovesOnlyTheLoudness().
        QCOMPARE(SoundFeatures::vectorNames().size(), SoundFeatures::kVectorSize);
        QCOMPARE(f->vector().size(), SoundFeatures::kVectorSize);

        // A map that lacks one field must be refused as a whole, not read with that field left at
        // its default.
        QCborMap broken = f->toCbor();
        broken.remove(QStringLiteral("mfcc_std"));
        SoundFeatures back;
        QVERIFY(!SoundFeatures::fromCbor(broken, &back));
    }
};

QTEST_GUILESS_MAIN(TestSoundFeatures)
#include "tst_soundfeatures.moc"
