// The features of renders as the worker reports them: on the fake synth, whose pitch and level
// its parameters set, against the same analyser run here on the audio the worker sent back (so
// they are measured on the compared signal); none for a broken render, no loudness for a silent
// one; and real synths from Debian's packages.

#include "soundanalyser.h"
#include "workerclient.h"

#include <QtTest>
#include <cmath>

namespace {

// The fake synth's parameters: level, NaN, crash, hang, fixed sound, pitch, DC, unused. Its
// sine is 100 * level - 70 dBFS at 220 + 660 * pitch Hz on both outputs, held 1 s.
QList<float> synth(float level, float pitch)
{
    return {level, 0.0f, 0.0f, 0.0f, 0.0f, pitch, 0.0f, 0.0f};
}

std::optional<SoundFeatures> analysedHere(const WorkerClient::Program& program)
{
    static SoundAnalyser analyser;
    const int channels = std::max(1, program.channels);
    const qsizetype frames = program.signal.size() / channels;
    const float* pointers[2] = {program.signal.constData(),
                                program.signal.constData() + (channels > 1 ? frames : 0)};
    return analyser.analyse(pointers, std::min(channels, 2), frames);
}

} // namespace

class TestFeatures : public QObject
{
    Q_OBJECT

private slots:
    void fakeSynth_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<float>("pitch");
        QTest::newRow("220 Hz at -20 dBFS") << 0.5f << 0.0f;
        QTest::newRow("550 Hz at -20 dBFS") << 0.5f << 0.5f;
        QTest::newRow("880 Hz at -40 dBFS") << 0.3f << 1.0f;
    }
    void fakeSynth()
    {
        QFETCH(float, level);
        QFETCH(float, pitch);
        WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
        QVERIFY(client.open(QStringLiteral(KEL_FAKE_DIR "/fake_synth.so")).ok);
        const WorkerClient::Render render = client.renderValues({synth(level, pitch)}, true);
        QVERIFY2(render.ok, qPrintable(render.error));
        const WorkerClient::Program& program = render.programs[0];
        QCOMPARE(program.verdict, Verdict::Kind::Ok);
        QVERIFY(program.hasFeatures);
        const SoundFeatures& f = program.features;
        const double hz = 220.0 + 660.0 * pitch;
        // A sine at P dBFS on both speakers is P LUFS near 1 kHz; K-weighting takes up to a
        // decibel and a half off at 220 Hz, and the blocks over the note's end lower it a little.
        const double peak = 100.0 * level - 70.0;
        QVERIFY2(std::abs(f.loudnessLufs - peak) < 1.5,
                 qPrintable(QString::number(f.loudnessLufs)));
        QVERIFY(std::abs(f.truePeakDbtp - peak) < 0.1);
        QVERIFY2(std::abs(f.f0Hz - hz) < hz * 0.01, qPrintable(QString::number(f.f0Hz)));
        QVERIFY(f.f0Confidence > 0.9);
        // Held 1 s, then a release of 3 ms time constant: 60 dB down 6.9 of them later.
        const double length = 1.0 + 0.003 * 60.0 / (20.0 * std::log10(M_E));
        QVERIFY2(std::abs(f.lengthSeconds - length) < 0.01,
                 qPrintable(QString::number(f.lengthSeconds)));
        QVERIFY(f.attackSeconds < 0.02);
        QVERIFY(f.flatness < 0.01);
        // The worker measured the signal it compares and sends.
        const std::optional<SoundFeatures> here = analysedHere(program);
        QVERIFY(here);
        QCOMPARE(here->toCbor(), f.toCbor());
    }

    void brokenAndSilent()
    {
        WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
        QVERIFY(client.open(QStringLiteral(KEL_FAKE_DIR "/fake_synth.so")).ok);
        QList<float> nan = synth(0.5f, 0.5f);
        nan[1] = 0.95f;
        const WorkerClient::Render render = client.renderValues({nan, synth(0.05f, 0.5f)});
        QVERIFY2(render.ok, qPrintable(render.error));
        QCOMPARE(render.programs[0].verdict, Verdict::Kind::Broken);
        QVERIFY(!render.programs[0].hasFeatures);
        QCOMPARE(render.programs[1].verdict, Verdict::Kind::Silent);
        QVERIFY(render.programs[1].hasFeatures);
        const QJsonObject json = render.programs[1].features.toJson();
        QVERIFY(json.value("loudness_lufs").isNull());
        QVERIFY(!json.value("loudness_reason").toString().isEmpty());
        QVERIFY(!render.programs[1].flags.contains("short"));
    }

    void realSynths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("Kars") << QStringLiteral("/usr/lib/vst/Kars-vst.so");
        QTest::newRow("Nekobi") << QStringLiteral("/usr/lib/vst/Nekobi-vst.so");
        QTest::newRow("amsynth") << QStringLiteral("/usr/lib/vst/amsynth_vst.so");
        // An effect: its answer to the reference signal at its own defaults.
        QTest::newRow("LSP compressor")
            << QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-mono.so");
    }
    // Their own defaults play middle C, or answer the reference: a sound with a loudness,
    // measured alike here.
    void realSynths()
    {
        QFETCH(QString, path);
        if (!QFile::exists(path))
            QSKIP("the plug-in is not installed");
        WorkerClient client(QStringLiteral(KEL_WORKER_PATH));
        const auto opened = client.open(path);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QList<float> values;
        for (const WorkerMessages::ParamInfo& param : opened.body.params)
            values.append(float(param.value));
        const WorkerClient::Render render = client.renderValues({values}, true);
        QVERIFY2(render.ok, qPrintable(render.error));
        const WorkerClient::Program& program = render.programs[0];
        QVERIFY(program.hasFeatures);
        QVERIFY(std::isfinite(program.features.loudnessLufs));
        QVERIFY(program.features.centroidHz > 100.0);
        QVERIFY(program.features.lengthSeconds > 0.1);
        const std::optional<SoundFeatures> here = analysedHere(program);
        QVERIFY(here);
        QCOMPARE(here->toCbor(), program.features.toCbor());
        qInfo("%s: %s", qPrintable(QFileInfo(path).baseName()),
              QJsonDocument(program.features.toJson()).toJson(QJsonDocument::Compact).constData());
    }
};

QTEST_GUILESS_MAIN(TestFeatures)
#include "tst_features.moc"
