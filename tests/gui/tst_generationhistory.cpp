#include "generationhistory.h"
#include "testmain.h"

#include <QtTest>

namespace {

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
    QCOMPARE(history.current().number, 2);
    QCOMPARE(history.current().report.programs.at(0).values.at(0), 4.0f);
    QVERIFY(!history.canGoForward());
}

KEL_TEST_MAIN(TestGenerationHistory)
#include "tst_generationhistory.moc"
