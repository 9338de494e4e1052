/*
 * Tests TargetSound::read() on files made on the spot, most of them sines written with libsndfile.
 * The samples read back are measured for length, pitch and peak, and compared with what was
 * written. Three outcomes are covered: samples at 48 kHz in one channel, the same cut at 10 s with
 * a notice, and an error that leaves no samples. The data functions merely name the cases; the
 * test functions create the files, in a temporary folder owned by the test object.
 */
#include "targetsound.h"

#include <QtTest>
#include <cmath>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

namespace {
// A sine of frequency hz and amplitude, frames long, in every channel, written by libsndfile.
bool writeSound(const QString& path, int format, int rate, int channels, sf_count_t frames,
                double hz = 440.0, double amplitude = 0.5)
{
    // For writing, libsndfile takes the rate, channels and format from here; the remaining fields
    // stay zero.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Interleaved: the samples of one frame, one for each channel, lie next to each other.
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            samples[size_t(i) * size_t(channels) + size_t(c)] =
                float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    }
    // This call counts in frames, not in single samples. With zero frames it writes nothing and a
    // file with a bare header remains.
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// The frequency of a sine from its zero crossings.
double frequencyOf(const std::vector<float>& s, int rate)
{
    int crossings = 0;
    // Zero counts as not negative, so a sample of exactly 0 does not make two crossings out of
    // one.
    for (size_t i = 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0.0f) != (s[i] < 0.0f);
    // A cycle has two crossings: about 880 of them in one second make 440 Hz. The samples must not
    // be empty.
    return crossings / 2.0 / (double(s.size()) / rate);
}
} // namespace

class TestTargetSound : public QObject
{
    Q_OBJECT
private slots:
    void readsEveryFormat_data();
    void readsEveryFormat();
    void longTargetIsCut();
    void errorsNameTheFileAndTheReason_data();
    void errorsNameTheFileAndTheReason();

private:
    // Shared by all tests of the object and removed along with it, so the file names must differ
    // between tests.
    QTemporaryDir dir;
};

void TestTargetSound::readsEveryFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    // The rows cover rates below, at and above 48 kHz, one, two and six channels, and integer,
    // float and lossy coding.
    QTest::newRow("WAV 48 kHz mono")
        << "a.wav" << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16) << 48000 << 1;
    QTest::newRow("WAV 44.1 kHz stereo")
        << "b.wav" << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT) << 44100 << 2;
    QTest::newRow("FLAC 96 kHz") << "c.flac" << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_24) << 96000
                                 << 2;
    QTest::newRow("Ogg/Vorbis 22.05 kHz")
        << "d.ogg" << int(SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 22050 << 1;
    QTest::newRow("AIFF 8 kHz, 6 channels")
        << "e.aiff" << int(SF_FORMAT_AIFF | SF_FORMAT_PCM_16) << 8000 << 6;
}

void TestTargetSound::readsEveryFormat()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(int, rate);
    QFETCH(int, channels);
    const QString path = dir.filePath(name);
    QVERIFY(writeSound(path, format, rate, channels, rate)); // one second
    const TargetSound target = TargetSound::read(path);
    QVERIFY2(target.isValid(), qPrintable(target.error));
    QVERIFY(target.notice.isEmpty());
    // These describe the file as it was, while the samples below are already converted.
    QCOMPARE(target.fileRate, rate);
    QCOMPARE(target.fileChannels, channels);
    // One second at 48 kHz, the pitch kept, the level of one channel (mixed, not summed).
    QVERIFY2(qAbs(qsizetype(target.samples.size()) - 48000) <= 48,
             qPrintable(QString::number(target.samples.size())));
    QVERIFY(qAbs(frequencyOf(target.samples, 48000) - 440.0) < 3.0);
    // The sine has amplitude 0.5 in each channel. Averaging keeps that, whereas summing would give
    // 1.0 for stereo and 3.0 for six channels; the margin allows for resampling and lossy coding.
    float peak = 0.0f;
    for (const float s : target.samples)
        peak = std::max(peak, std::abs(s));
    QVERIFY2(peak > 0.45f && peak < 0.56f, qPrintable(QString::number(peak)));
}

void TestTargetSound::longTargetIsCut()
{
    const QString path = dir.filePath("long.wav");
    QVERIFY(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 44100 * 12));
    const TargetSound target = TargetSound::read(path);
    // A target that is too long is still valid: cutting it is told in the notice, not as an error.
    QVERIFY(target.isValid());
    // 10 s at 48 kHz make 480000 samples, give or take one millisecond.
    QVERIFY(qAbs(qsizetype(target.samples.size()) - 480000) <= 48);
    QCOMPARE(target.notice,
             QString("The target %1 lasts 12.0 s: only its first 10 s are matched.").arg(path));
}

void TestTargetSound::errorsNameTheFileAndTheReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // The test has no branch for this name, so the file is never created.
    QTest::newRow("missing") << "missing.wav"
                             << "No such file or directory";
    // Opened as a sound file is, a FIFO without a writer would wait for one forever.
    QTest::newRow("FIFO") << "fifo.wav"
                          << "not a regular file (it is a FIFO)";
    QTest::newRow("folder") << "folder.wav"
                            << "not a regular file (it is a folder)";
    QTest::newRow("not sound") << "text.wav"
                               << "it cannot be read as sound";
    QTest::newRow("empty") << "empty.wav"
                           << "it holds no sound";
    QTest::newRow("silent") << "silent.flac"
                            << "it is silent";
    QTest::newRow("not numbers") << "nan.wav"
                                 << "it holds samples that are not numbers";
    QTest::newRow("rate") << "rate.wav"
                          << "its rate of 200 Hz is outside 1000 … 768000 Hz";
}

void TestTargetSound::errorsNameTheFileAndTheReason()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = dir.filePath(name);
    if (name == "text.wav") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF but nothing after it that a reader could take for sound");
    } else if (name == "fifo.wav") {
        // Nothing opens the other end, so a reader that simply opened the path would hang here
        // instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (name == "folder.wav") {
        QVERIFY(QDir().mkdir(path));
    } else if (name == "empty.wav") {
        QVERIFY(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 0));
    } else if (name == "nan.wav") {
        // A float format is needed, since PCM integers cannot hold NaN; the amplitude turns each
        // sample into NaN.
        QVERIFY(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 4800, 440, NAN));
    } else if (name == "rate.wav") {
        QVERIFY(writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 200, 1, 200));
    } else if (name == "silent.flac") {
        QVERIFY(writeSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, 48000, 440, 0.0));
    }
    const TargetSound target = TargetSound::read(path);
    QVERIFY(!target.isValid());
    QVERIFY(target.samples.empty());
    // The beginning alone is compared, so more detail may follow the reason. Both texts go in with
    // one arg() call, so a percent sign in the path is not taken for a placeholder.
    QVERIFY2(target.error.startsWith(QString("The target %1 cannot be used: %2").arg(path, reason)),
             qPrintable(target.error));
}

QTEST_GUILESS_MAIN(TestTargetSound)
#include "tst_targetsound.moc"
