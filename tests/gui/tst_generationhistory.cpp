/*
 * Checks that a GenerationHistory keeps marks with their generation, drops later generations when
 * one is added after going back, and lets go of old render signals once they pass a limit. The
 * tests build reports through generationOf, add them, move with back and forward, and read the
 * result at the current position. Each test makes its own history, so none depends on another.
 */
#include "generationhistory.h"
#include "testmain.h"

#include <QtTest>

namespace {

// The first value names the generation and the second the program: generationOf(4, 1.0f) gives {1,
// 0} to {1, 3}.
AuditionReport generationOf(int count, float value)
{
    AuditionReport report;
    report.programs.resize(count);
    for (int k = 0; k < count; ++k)
        report.programs[k].values = {value, float(k)};
    return report;
}

} // namespace

class TestGenerationHistory : public QObject
{
    Q_OBJECT
private slots:
    void marksStayWithTheirGeneration();
    void breedingFromAnEarlierOneDropsTheLaterOnes();
    void oldSoundsLetGoPastTheLimit();
};

void TestGenerationHistory::marksStayWithTheirGeneration()
{
    GenerationHistory history;
    QVERIFY(history.isEmpty());
    QVERIFY(history.marked().isEmpty());
    history.add(generationOf(4, 1.0f));
    history.setMarked(3, true);
    history.setMarked(1, true);
    history.setMarked(9, true); // no such program: nothing changes
    // Marked as 3 and then 1, yet listed in ascending order.
    QCOMPARE(history.marked(), (QList<int>{1, 3}));
    QCOMPARE(history.markedValues(), (QList<QList<float>>{{1.0f, 1.0f}, {1.0f, 3.0f}}));

    history.add(generationOf(4, 2.0f));
    QCOMPARE(history.current().number, 2);
    QVERIFY(history.marked().isEmpty());
    history.setMarked(0, true);
    QVERIFY(history.canGoBack() && !history.canGoForward());
    history.back();
    QCOMPARE(history.current().number, 1);
    QCOMPARE(history.marked(), (QList<int>{1, 3}));
    history.back(); // at the first: stays
    QCOMPARE(history.position(), 0);
    history.forward();
    QCOMPARE(history.marked(), QList<int>{0});
    history.setMarked(0, false);
    QVERIFY(history.marked().isEmpty());
}

void TestGenerationHistory::breedingFromAnEarlierOneDropsTheLaterOnes()
{
    GenerationHistory history;
    history.add(generationOf(2, 1.0f));
    history.add(generationOf(2, 2.0f));
    history.add(generationOf(2, 3.0f));
    history.back();
    history.back();
    history.add(generationOf(2, 4.0f));
    QCOMPARE(history.size(), 2);
    // Numbering goes on from the position added at: back at number 1, the new generation becomes
    // 2, not 4.
    QCOMPARE(history.current().number, 2);
    QCOMPARE(history.current().report.programs.at(0).values.at(0), 4.0f);
    QVERIFY(!history.canGoForward());
}

// Each generation's renders weigh a third of the limit: the fourth generation lets the first's go,
// the newest always keeps its own.
void TestGenerationHistory::oldSoundsLetGoPastTheLimit()
{
    // A limit in bytes: three signals of 1000 floats fit exactly, and a fourth goes over.
    constexpr qint64 limit = 3 * 1000 * qint64(sizeof(float));
    const qsizetype samples = 1000;
    GenerationHistory history(limit);
    for (int g = 0; g < 4; ++g) {
        AuditionReport report = generationOf(1, float(g));
        report.programs[0].render.signal = QList<float>(samples, 0.5f);
        history.add(report);
    }
    const auto sounds = [&history](int position) {
        // back() moves the position, so the walk is done on a copy and history stays at its newest
        // for the last check.
        GenerationHistory copy = history;
        while (copy.position() > position)
            copy.back();
        return !copy.current().report.programs.at(0).render.signal.isEmpty();
    };
    QVERIFY(!sounds(0));
    QVERIFY(sounds(1) && sounds(2) && sounds(3));
    QCOMPARE(history.current().report.programs.at(0).values.at(0), 3.0f);
}

KEL_TEST_MAIN(TestGenerationHistory)
#include "tst_generationhistory.moc"
