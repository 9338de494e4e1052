/*
 * Checks how far apart SoundDistance puts synthesised tones whose pitch, timbre, level, length and
 * delay are known in advance. Signals reach the class in two ways, as a pair through between() or
 * against a stored target through setTarget() and then toTarget(), and the tests hold both ways to
 * the same total. The last test replaces the feature measurement with a stub, so that the
 * arithmetic of the terms can be checked with round numbers. No state passes from one test to the
 * next.
 */
#include "sounddistance.h"

#include <QtTest>
#include <cmath>
#include <limits>
#include <vector>

namespace {
constexpr int kRate = SoundDistance::kSampleRate;

// One second of a tone: harmonics 1…count with amplitudes 1/k (count 1: a sine), at gain.
std::vector<float> tone(double hz, int harmonics = 1, double gain = 0.3, double seconds = 1.0,
                        double delay = 0.0)
{
    std::vector<float> s(size_t((seconds + delay) * kRate), 0.0f);
    // The phase counts from here, so a delayed tone has the same samples as an undelayed one after
    // its leading zeros.
    const size_t start = size_t(delay * kRate);
    for (size_t i = start; i < s.size(); ++i) {
        double v = 0.0;
        // Harmonics at or above half the sample rate are dropped, since they would fold back as
        // other pitches.
        for (int k = 1; k <= harmonics && k * hz < kRate / 2; ++k)
            v += std::sin(2.0 * M_PI * k * hz * double(i - start) / kRate) / k;
        s[i] = float(gain * v);
    }
    return s;
}

std::vector<float> scaled(std::vector<float> s, double db)
{
    // Decibels of amplitude: 6 dB gives 10^0.3, about 1.995, and -6 dB about 0.501.
    const float g = float(std::pow(10.0, db / 20.0));
    for (float& v : s)
        v *= g;
    return s;
}
} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table that the slot of
// the same name runs through row by row.
class TestSoundDistance : public QObject
{
    Q_OBJECT
private slots:
    void soundToItselfIsZero_data();
    void soundToItselfIsZero();
    void closerThan_data();
    void closerThan();
    void levelIsLoudnessAlone();
    void targetAndPairAgree();
    void silence();
    void termsAreWeighted();
};

void TestSoundDistance::soundToItselfIsZero_data()
{
    QTest::addColumn<std::vector<float>>("a");
    QTest::addColumn<std::vector<float>>("b");
    QTest::newRow("sine") << tone(440) << tone(440);
    QTest::newRow("rich tone, short") << tone(110, 30, 0.2, 0.05) << tone(110, 30, 0.2, 0.05);
    // Aligned at their onset: leading silence does not count.
    QTest::newRow("delayed by 123 ms") << tone(330, 5) << tone(330, 5, 0.3, 1.0, 0.123);
}

void TestSoundDistance::soundToItselfIsZero()
{
    QFETCH(std::vector<float>, a);
    QFETCH(std::vector<float>, b);
    SoundDistance distance;
    const SoundDistance::Terms terms = distance.between(a, b);
    QVERIFY2(terms.total < 1e-3, qPrintable(QString::number(terms.total)));
}

void TestSoundDistance::closerThan_data()
{
    QTest::addColumn<std::vector<float>>("target");
    QTest::addColumn<std::vector<float>>("near");
    QTest::addColumn<std::vector<float>>("far");
    // The near sound is also shorter than the target, 0.8 s against 1 s, so pitch has to outweigh
    // a small difference in length.
    QTest::newRow("same pitch vs an octave up") << tone(440) << tone(440, 1, 0.3, 0.8) << tone(880);
    QTest::newRow("same pitch vs a fifth up")
        << tone(220, 10) << tone(220, 10, 0.25) << tone(330, 10);
    QTest::newRow("6 dB louder vs another timbre")
        << tone(440) << scaled(tone(440), 6.0) << tone(440, 12);
    QTest::newRow("6 dB quieter vs another timbre")
        << tone(440, 12) << scaled(tone(440, 12), -6.0) << tone(440, 2);
    QTest::newRow("long vs short")
        << tone(440, 3, 0.3, 2.0) << tone(440, 3, 0.3, 1.5) << tone(440, 3, 0.3, 0.2);
}

void TestSoundDistance::closerThan()
{
    QFETCH(std::vector<float>, target);
    QFETCH(std::vector<float>, near);
    QFETCH(std::vector<float>, far);
    SoundDistance distance;
    // The target is set once and serves both comparisons, so it has to survive the first
    // toTarget().
    distance.setTarget(target);
    const double toNear = distance.toTarget(near).total;
    const double toFar = distance.toTarget(far).total;
    QVERIFY2(toNear < toFar, qPrintable(QString("%1 vs %2").arg(toNear).arg(toFar)));
    QVERIFY(toNear >= 0.0);
}

// The spectral term and the MFCCs compare shapes; a level apart is the loudness term's alone,
// measured by the sound features.
void TestSoundDistance::levelIsLoudnessAlone()
{
    SoundDistance distance;
    // Both sides have the same eight harmonics, so the factor of 6 dB is the one thing that
    // differs.
    const SoundDistance::Terms terms = distance.between(tone(440, 8), scaled(tone(440, 8), 6.0));
    QVERIFY2(terms.spectral < 1e-3, qPrintable(QString::number(terms.spectral)));
    QVERIFY2(terms.mfcc < 0.05, qPrintable(QString::number(terms.mfcc)));
    QVERIFY2(qAbs(terms.loudness - 6.0) < 0.05, qPrintable(QString::number(terms.loudness)));
    // The wider tolerance leaves room for the small spectral and MFCC remainders allowed above.
    QVERIFY(qAbs(terms.total - SoundDistance::kLoudnessWeight * 6.0) < 0.1);
}

void TestSoundDistance::targetAndPairAgree()
{
    SoundDistance distance;
    const std::vector<float> a = tone(440, 4);
    const std::vector<float> b = tone(523.25, 2);
    distance.setTarget(a);
    const double toTarget = distance.toTarget(b).total;
    QCOMPARE(distance.between(a, b).total, toTarget);
    // Swapping the sides must not change the distance.
    QCOMPARE(distance.between(b, a).total, toTarget);
    // Rules out that the totals agree merely because they are zero or tiny.
    QVERIFY(toTarget > 1.0);
}

void TestSoundDistance::silence()
{
    SoundDistance distance;
    const std::vector<float> quiet(kRate, 0.0f);
    // Against 0.0 QCOMPARE has no tolerance, so silence and empty input must give exactly zero and
    // not NaN.
    QCOMPARE(distance.between(quiet, quiet).total, 0.0);
    QCOMPARE(distance.between({}, {}).total, 0.0);
    // Nothing against something is as far as a difference gets.
    QVERIFY(distance.between(quiet, tone(440)).spectral >
            distance.between(tone(440), tone(3000)).spectral);
    QCOMPARE(SoundDistance::onset(quiet), qsizetype(0));
    // The sine starts at phase zero, so its first sample is itself 0 and the onset falls one
    // sample after the delay.
    QCOMPARE(SoundDistance::onset(tone(440, 1, 0.3, 1.0, 0.5)), qsizetype(kRate / 2 + 1));
}

// The loudness and MFCCs come from the features: the distance weighs what it is given.
void TestSoundDistance::termsAreWeighted()
{
    // Stands in for the real measurement: one sample in the middle decides between -20 LUFS and
    // silence. The count is tested first, so an empty sound is not read.
    SoundDistance distance([](const float* samples, qsizetype count) {
        SoundDistance::Traits traits;
        traits.loudnessLufs = count > 0 && samples[count / 2] != 0.0f
                                  ? -20.0
                                  : -std::numeric_limits<double>::infinity();
        traits.mfccMean[0] = double(count); // the level's coefficient: left out
        traits.mfccMean[1] = count > 0 ? 3.0 : 0.0;
        traits.mfccMean[2] = count > 0 ? 4.0 : 0.0;
        return traits;
    });
    // The lengths differ, and with them coefficient 0; an MFCC distance of zero shows that it does
    // not count.
    const SoundDistance::Terms same = distance.between(tone(440), tone(440, 1, 0.3, 0.9));
    QCOMPARE(same.mfcc, 0.0);
    QCOMPARE(same.loudness, 0.0);
    // The stub gives coefficients 3 and 4 against 0 and 0, so the distance is sqrt(9 + 16) = 5.
    // The loudness runs from -20 down to the floor of -70, which makes 50.
    const SoundDistance::Terms apart = distance.between(tone(440), {});
    QCOMPARE(apart.mfcc, 5.0);
    QCOMPARE(apart.loudness, 50.0); // silence counts as -70 LUFS
    QCOMPARE(apart.total, SoundDistance::kSpectralWeight * apart.spectral +
                              SoundDistance::kMfccWeight * 5.0 +
                              SoundDistance::kLoudnessWeight * 50.0);
    // Features measured already (by the worker) are taken as they are.
    distance.setTarget(tone(440));
    SoundDistance::Traits measured;
    measured.loudnessLufs = -30.0;
    measured.mfccMean[1] = 3.0;
    measured.mfccMean[2] = 4.0;
    // The target has -20 LUFS from the stub and the sound -30 from the given traits, hence 10. Had
    // the stub measured the sound again, the difference would be 0.
    const SoundDistance::Terms given = distance.toTarget(tone(440), measured);
    QCOMPARE(given.loudness, 10.0);
    QCOMPARE(given.mfcc, 0.0);
}

QTEST_GUILESS_MAIN(TestSoundDistance)
#include "tst_sounddistance.moc"
