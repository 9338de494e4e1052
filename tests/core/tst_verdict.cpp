#include "verdict.h"

#include <QtTest>

// The rules a render is judged by, the same for a synth's note and an effect's answer to the
// reference signal.
class TestVerdict : public QObject
{
    Q_OBJECT
private slots:
    void judgedByItsOutput_data();
    void judgedByItsOutput();
};

void TestVerdict::judgedByItsOutput_data()
{
    QTest::addColumn<double>("peakDbfs");
    QTest::addColumn<double>("rmsDbfs");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("flags");

    QTest::newRow("a sound") << -6.0 << -20.0 << "ok" << QStringList();
    QTest::newRow("over full scale") << 10.0 << -3.0 << "ok" << QStringList{"clips"};
    QTest::newRow("far too loud") << 30.0 << 10.0 << "too-loud" << QStringList{"clips"};
    QTest::newRow("below the silence") << -70.0 << -80.0 << "silent" << QStringList{"quiet"};
    // A click lifts the peak, but there is nothing to hear.
    QTest::newRow("a click in silence") << -55.0 << -98.0 << "silent" << QStringList{"quiet"};
    QTest::newRow("faint but there") << -45.0 << -60.0 << "ok" << QStringList{"quiet"};
}

void TestVerdict::judgedByItsOutput()
{
    QFETCH(double, peakDbfs);
    QFETCH(double, rmsDbfs);
    QFETCH(QString, verdict);
    QFETCH(QStringList, flags);
    RenderStats stats;
    stats.peak = Verdict::fromDbfs(peakDbfs);
    stats.rms = Verdict::fromDbfs(rmsDbfs);
    QCOMPARE(Verdict::name(Verdict::judge(stats)), verdict);
    QCOMPARE(Verdict::flagNames(Verdict::flags(stats)), flags);
}

QTEST_APPLESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
