// The worker's jobs and judgements in this process, without a worker: a job run on an instance,
// the read-back's comparison, and the run's memory of the programs kept.

#include "jobrunner.h"
#include "keptprograms.h"
#include "verifyrequest.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>

using namespace WorkerMessages;

namespace {

QString fake(const char* variant)
{
    return QStringLiteral(KEL_FAKE_DIR "/fake_%1.so").arg(QLatin1String(variant));
}

QList<float> tone(qsizetype frames, double hz, double level)
{
    QList<float> signal(frames * 2);
    for (qsizetype i = 0; i < frames; ++i)
        signal[i] = signal[frames + i] = float(level * std::sin(2 * M_PI * hz * double(i) / 48000));
    return signal;
}

VerifyRequest::Check programCheck(const QList<float>& expected, bool chunk)
{
    VerifyRequest::Check check;
    check.content.kind = chunk ? PresetContent::Kind::ProgramChunk : PresetContent::Kind::Program;
    check.expected = {expected};
    return check;
}

} // namespace

class TestJobs : public QObject
{
    Q_OBJECT

private slots:
    void jobsOnAnInstance();
    void readBack_data();
    void readBack();
    void keptPrograms();
};

void TestJobs::jobsOnAnInstance()
{
    RenderHost host;
    QString error;
    QVERIFY2(host.open(fake("synth"), &error), qPrintable(error));
    JobRunner::Job probe;
    probe.kind = JobKind::Probe;
    const JobRunner::JobResult probed = JobRunner::run(host, probe, nullptr);
    QCOMPARE(probed.roundTrip, QList<bool>(8, true));
    QVERIFY(probed.chunk.isEmpty()); // no chunk of its own to learn its rounding from

    std::vector<float> record(size_t(host.recordFloats()));
    JobRunner::Job render;
    render.values = {0.5f, 0, 0, 0, 1, 0.5f, 0, 0};
    const JobRunner::JobResult rendered = JobRunner::run(host, render, record.data());
    QVERIFY(rendered.hasSeconds);
    QVERIFY(rendered.frames > 0);
    QCOMPARE(rendered.channels, 2);
    QVERIFY(rendered.stats.peak > 0.05);
}

void TestJobs::readBack_data()
{
    QTest::addColumn<bool>("chunk");
    QTest::addColumn<QList<bool>>("roundTrip");
    QTest::addColumn<QList<bool>>("reshaped");
    QTest::addColumn<QList<float>>("read");
    QTest::addColumn<QList<float>>("reference");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("checked");
    QTest::addColumn<QString>("reason");

    const QList<bool> all(3, true);
    const QList<bool> none(3, false);
    const QList<float> drawn{0.2f, 0.84f, 0.39f};
    QTest::newRow("as written") << false << all << none << drawn << QList<float>() << true << 3
                                << "";
    QTest::newRow("one off")
        << false << all << none << QList<float>{0.2f, 1.0f, 0.39f} << QList<float>() << false << 3
        << "1 of 1 programs do not come back as written: \"p1\" (1) written 0.84, read back 1";
    // A switch the plug-in rounds in its own chunk is compared with what it makes of the value.
    QTest::newRow("rounded as the plug-in rounds")
        << true << all << QList<bool>{false, true, true} << QList<float>{0.2f, 1.0f, 0.0f}
        << QList<float>{0.2f, 1.0f, 0.0f} << true << 3 << "";
    QTest::newRow("rounded otherwise")
        << true << all << QList<bool>{false, true, true} << QList<float>{0.2f, 1.0f, 1.0f}
        << QList<float>{0.2f, 1.0f, 0.0f} << false << 3
        << "1 of 1 programs do not come back as written: \"p2\" (2) written 0.39, read back 1";
    QTest::newRow("rounded without a measure")
        << true << all << QList<bool>{false, true, true} << QList<float>{0.2f, 1.0f, 0.0f}
        << QList<float>() << true << 1 << "";
    // Set directly, as a program file is, nothing is rounded by a chunk.
    QTest::newRow("rounded in a program file")
        << false << all << QList<bool>{false, true, true} << QList<float>{0.2f, 0.84f, 0.0f}
        << QList<float>() << false << 3
        << "1 of 1 programs do not come back as written: \"p2\" (2) written 0.39, read back 0";
    // A plug-in that keeps no value as set: nothing was compared, nothing is verified.
    QTest::newRow("nothing comparable")
        << false << none << none << QList<float>{0.5f, 0.5f, 0.5f} << QList<float>() << false << 0
        << "no parameter could be compared: the plug-in keeps none of its values as written";
    QTest::newRow("short read-back") << false << all << none << QList<float>{0.2f} << QList<float>()
                                     << false << 1 << "1 of 1 programs do not come back as written";
}

void TestJobs::readBack()
{
    QFETCH(bool, chunk);
    QFETCH(QList<bool>, roundTrip);
    QFETCH(QList<bool>, reshaped);
    QFETCH(QList<float>, read);
    QFETCH(QList<float>, reference);
    QFETCH(bool, verified);
    QFETCH(int, checked);
    QFETCH(QString, reason);

    JobRunner::JobResult result;
    result.values = {read};
    if (!reference.isEmpty())
        result.reference = {reference};
    const VerifyRequest::Traits traits{roundTrip, reshaped, {}, {"p0", "p1", "p2"}};
    const VerifyReply reply =
        VerifyRequest::readBack(programCheck({0.2f, 0.84f, 0.39f}, chunk), traits, result);
    QCOMPARE(reply.verified, verified);
    QCOMPARE(reply.checked, checked);
    QCOMPARE(reply.unchecked, 3 - checked);
    QCOMPARE(reply.reason, reason);
}

void TestJobs::keptPrograms()
{
    KeptPrograms kept;
    const QList<float> a = tone(48000, 440, 0.5);
    const QList<float> b = tone(48000, 441, 0.5);
    QVERIFY(!kept.repeatsOrKeep(1, a));
    QVERIFY(!kept.repeatsOrKeep(1, b)); // same print, another sound
    // The same sound, to within far less than its own level, is a repeat.
    QList<float> again = a;
    for (float& v : again)
        v += float(1e-7 * (QRandomGenerator::global()->generateDouble() - 0.5));
    QVERIFY(kept.repeatsOrKeep(1, again));
    QVERIFY(kept.repeatsOrKeep(1, b));
    // Only programs that share a print are compared.
    QVERIFY(!kept.repeatsOrKeep(2, a));
    QCOMPARE(kept.size(), 3);
    kept.clear();
    QVERIFY(!kept.repeatsOrKeep(1, a));
}

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
