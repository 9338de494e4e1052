// Previews at one loudness: the gain that brings a render to -18 LUFS unless its true peak
// would pass -1 dBTP, checked on signals whose loudness is known by construction, and the WAV
// comment that records it, read back by libsndfile.

#include "loudnessmatch.h"
#include "loudnessmeter.h"
#include "wavwriter.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <sndfile.h>

namespace {

constexpr int kRate = LoudnessMeter::kSampleRate;

QList<float> sine(double hz, double amplitude, double seconds)
{
    QList<float> out(qsizetype(seconds * kRate));
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return out;
}

// Measures the output samples themselves, so a test does not have to rely on the loudness or gain
// that preview() reports.
LoudnessMeter measure(const QList<float>& mono)
{
    const float* channels[1] = {mono.constData()};
    return LoudnessMeter::measure(channels, 1, mono.size());
}

} // namespace

class TestLoudnessMatch : public QObject
{
    Q_OBJECT

private slots:
    // The expected gain is the smaller of two: -18 minus the loudness, and -1 minus the peak. At
    // -30 LUFS a peak of -14 leaves 13 dB of room, so the loudness decides with 12; a peak of -5
    // leaves only 4, so the peak decides. With no loudness the gain is zero unless the peak passes
    // -1: a peak of 6 gives -7.
    void gainRule_data()
    {
        QTest::addColumn<double>("lufs");
        QTest::addColumn<double>("peak");
        QTest::addColumn<double>("gain");
        QTest::newRow("quiet, room to the peak") << -30.0 << -14.0 << 12.0;
        QTest::newRow("loud, lowered") << -6.0 << 0.0 << -12.0;
        QTest::newRow("peak limits the raise") << -30.0 << -5.0 << 4.0;
        QTest::newRow("peak over the limit at the target") << -18.0 << 3.0 << -4.0;
        QTest::newRow("no loudness, safe peak: left") << -qInf() << -20.0 << 0.0;
        QTest::newRow("no loudness, hot peak: lowered") << -qInf() << 6.0 << -7.0;
        QTest::newRow("silence") << -qInf() << -qInf() << 0.0;
    }
    void gainRule()
    {
        QFETCH(double, lufs);
        QFETCH(double, peak);
        QFETCH(double, gain);
        QCOMPARE(LoudnessMatch::gainDb(lufs, peak), gain);
    }

    // A -30 dBFS 997 Hz sine (-30 LUFS on both speakers) comes out at -18 LUFS; a spiky signal
    // stops at the true-peak limit, below the target.
    void previewsMeetTheTarget()
    {
        // The amplitude works out to about 0.0316. A peak near -30 leaves 29 dB of room, so the
        // loudness sets the gain: -18 + 30 = 12 dB.
        const LoudnessMatch::Preview tone =
            LoudnessMatch::preview(sine(997.0, std::pow(10.0, -30.0 / 20.0), 2.0), 1);
        QVERIFY(std::abs(tone.loudnessLufs + 30.0) < 0.1);
        QVERIFY(std::abs(tone.gainDb - 12.0) < 0.1);
        QVERIFY(std::abs(measure(tone.signal).lufs - LoudnessMatch::kTargetLufs) < 0.05);

        // Ten clicks a second, one sample each, carry little energy for their height. A sample of
        // 0.5 is about -6 dB, so the peak rule allows a raise of only about 5 dB, too little to
        // reach the target.
        QList<float> clicks(2 * kRate, 0.0f);
        for (qsizetype i = 0; i < clicks.size(); i += kRate / 10)
            clicks[i] = 0.5f;
        const LoudnessMatch::Preview spiky = LoudnessMatch::preview(clicks, 1);
        const LoudnessMeter after = measure(spiky.signal);
        QVERIFY(std::abs(after.truePeakDbtp - LoudnessMatch::kMaxTruePeakDbtp) < 0.05);
        QVERIFY(after.lufs < LoudnessMatch::kTargetLufs - 1.0);
    }

    void nonFiniteAndSilence()
    {
        QList<float> bad = sine(440.0, 0.1, 1.0);
        bad[10] = NAN;
        bad[20] = INFINITY;
        // One NaN or infinity let into the measurement would spoil the gain and with it the whole
        // signal, so each output sample is checked, not just the bad ones.
        const LoudnessMatch::Preview preview = LoudnessMatch::preview(bad + bad, 2);
        for (float x : preview.signal)
            QVERIFY(std::isfinite(x));
        QCOMPARE(preview.signal[10], 0.0f);
        const LoudnessMatch::Preview silent = LoudnessMatch::preview(QList<float>(kRate, 0.0f), 1);
        QCOMPARE(silent.gainDb, 0.0);
        QVERIFY(silent.signal == QList<float>(kRate, 0.0f));
        QVERIFY(silent.comment().contains("unmeasured"));
    }

    // libsndfile reads the samples and the comment as any player would.
    void wavKeepsTheLoudnessAndGain()
    {
        const LoudnessMatch::Preview preview = LoudnessMatch::preview(sine(440.0, 0.01, 1.0), 1);
        QTemporaryDir dir;
        // The second comment is one byte longer, so one of the two has an odd length; RIFF pads
        // odd chunks to an even length. Both rounds use the same path, so the second write has to
        // replace the first file.
        for (const QString& comment : {preview.comment(), preview.comment() + "!"}) {
            const QString path = dir.filePath("preview.wav");
            QString error;
            QVERIFY(WavWriter::write(path, preview.signal, 1, kRate, &error, comment));
            SF_INFO info{};
            SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
            QVERIFY2(file, sf_strerror(nullptr));
            QCOMPARE(info.frames, sf_count_t(preview.signal.size()));
            // The string belongs to libsndfile and goes with the handle, so it is used before
            // sf_close().
            const char* read = sf_get_string(file, SF_STR_COMMENT);
            QCOMPARE(QString::fromUtf8(read), comment);
            QList<float> samples(preview.signal.size());
            QCOMPARE(sf_readf_float(file, samples.data(), info.frames), info.frames);
            QCOMPARE(samples, preview.signal);
            sf_close(file);
        }
        QVERIFY(preview.comment().contains("LUFS"));
        QVERIFY(preview.comment().contains(QString::number(preview.gainDb, 'f', 2)));
    }
};

QTEST_GUILESS_MAIN(TestLoudnessMatch)
#include "tst_loudnessmatch.moc"
