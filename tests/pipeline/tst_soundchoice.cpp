// Near-duplicates and diverse sets, judged by the generation run in process: scripted renders
// with features stand for the worker, so that each case says exactly how far apart two sounds are.

#include "diversechoice.h"
#include "generationrun.h"
#include "soundspace.h"

#include <QtTest>
#include <functional>

namespace {

// A draw's values name it (its stream and draw number); its render's loudness and verdict come
// from the script, every other feature is the same, so loudness alone sets the distance (one LU
// is one audible step).
class SoundSteps : public GenerationSteps
{
public:
    std::function<double(std::uint64_t stream, std::uint32_t draw)> loudnessOf;
    std::function<QString(std::uint64_t stream, std::uint32_t draw)> verdictOf = [](auto, auto) {
        return QStringLiteral("ok");
    };

    QList<float> draw(const RunProgram& program) override
    {
        return {float(program.drawnFrom()), float(program.drawNumber())};
    }
    bool render(const QList<const RunProgram*>& programs, QList<WorkerClient::Program>* renders,
                QString*) override
    {
        for (const RunProgram* program : programs) {
            const auto stream = std::uint64_t(program->values.at(0));
            const auto draw = std::uint32_t(program->values.at(1));
            WorkerClient::Program render;
            if (!WorkerMessages::verdictOf(verdictOf(stream, draw), &render.verdict))
                qFatal("no such verdict");
            render.hasFeatures = true;
            render.features.loudnessLufs = loudnessOf(stream, draw);
            render.features.centroidHz = 440.0;
            render.features.spreadHz = 200.0;
            render.features.flatness = 0.01;
            render.features.rolloffHz = 900.0;
            render.features.attackSeconds = 0.01;
            render.features.lengthSeconds = 1.2;
            renders->append(render);
        }
        return true;
    }
    bool write(RunFile&, const QList<RunProgram>&, QString*) override { return true; }
    bool verify(const QList<RunFile*>&, const QList<RunProgram>&, QString*) override
    {
        return true;
    }
    bool save(RunFile&, QString*) override { return true; }
};

QList<RunProgram> batchOf(int first, int count)
{
    QList<RunProgram> batch(count);
    for (int k = 0; k < count; ++k) {
        batch[k].index = std::uint64_t(first + k);
        batch[k].number = first + k;
    }
    return batch;
}

QStringList verdictsOf(const QList<RunProgram>& batch)
{
    QStringList names;
    for (const RunProgram& program : batch)
        names << Verdict::name(program.render.verdict);
    return names;
}

// The mean distance from each kept sound to its nearest kept neighbour, in audible steps.
double nearestMean(const QList<RunProgram>& batch)
{
    double sum = 0.0;
    for (const RunProgram& a : batch) {
        double nearest = 1e300;
        for (const RunProgram& b : batch)
            if (&a != &b)
                nearest =
                    std::min(nearest, SoundSpace::audibleDistance(a.render.features.vector(),
                                                                  b.render.features.vector()));
        sum += nearest;
    }
    return sum / double(batch.size());
}

} // namespace

class TestSoundChoice : public QObject
{
    Q_OBJECT
private slots:
    void nearDuplicates_data();
    void nearDuplicates();
    void diverseKeepsTheMostDifferent();
    void diverseWithTooFewGood();
};

void TestSoundChoice::nearDuplicates_data()
{
    // Programs 1, 2, … in two batches (the first `split` in the first), their loudness and
    // verdict as the worker gave it; what the run judges them.
    QTest::addColumn<QList<double>>("loudness");
    QTest::addColumn<QStringList>("worker");
    QTest::addColumn<int>("split");
    QTest::addColumn<QStringList>("judged");
    QTest::newRow("apart") << QList<double>{-20, -16, -12} << QStringList{"ok", "ok", "ok"} << 3
                           << QStringList{"ok", "ok", "ok"};
    QTest::newRow("close to the first")
        << QList<double>{-20, -18.5, -12} << QStringList{"ok", "ok", "ok"} << 3
        << QStringList{"ok", "duplicate", "ok"};
    // Compared with the programs kept: the third is near the second, which is not kept.
    QTest::newRow("near a duplicate only")
        << QList<double>{-20, -17.5, -15.2} << QStringList{"ok", "ok", "ok"} << 3
        << QStringList{"ok", "duplicate", "ok"};
    QTest::newRow("across batches")
        << QList<double>{-20, -10, -19.9, -10.5} << QStringList{"ok", "ok", "ok", "ok"} << 2
        << QStringList{"ok", "ok", "duplicate", "duplicate"};
    // A bad render is neither judged nor kept; a bit-identical repeat stays what it is.
    QTest::newRow("bad and repeats")
        << QList<double>{-20, -20, -20, -20} << QStringList{"too-loud", "ok", "duplicate", "ok"}
        << 4 << QStringList{"too-loud", "ok", "duplicate", "duplicate"};
}

void TestSoundChoice::nearDuplicates()
{
    QFETCH(QList<double>, loudness);
    QFETCH(QStringList, worker);
    QFETCH(int, split);
    QFETCH(QStringList, judged);
    SoundSteps steps;
    steps.loudnessOf = [&](std::uint64_t stream, std::uint32_t) {
        return loudness.at(qsizetype(stream) - 1);
    };
    // The bad one stays bad through its redraws.
    steps.verdictOf = [&](std::uint64_t stream, std::uint32_t) {
        return worker.at(qsizetype(stream) - 1);
    };
    GenerationRun run(steps);
    QList<RunProgram> first = batchOf(1, split);
    QList<RunProgram> second = batchOf(split + 1, int(loudness.size()) - split);
    for (QList<RunProgram>* batch : {&first, &second}) {
        QCOMPARE(run.draw(*batch), GenerationRun::Outcome::Done);
        QCOMPARE(run.listen(*batch), GenerationRun::Outcome::Done);
    }
    QCOMPARE(verdictsOf(first + second), judged);
    const auto duplicates = std::uint64_t(judged.count(QStringLiteral("duplicate")));
    QCOMPARE(run.totals().duplicates, duplicates);
    QCOMPARE(run.totals().nearDuplicates,
             duplicates - std::uint64_t(worker.count(QStringLiteral("duplicate"))));
    // The history's last entry is the verdict the program ends with.
    for (const RunProgram& program : first + second)
        QCOMPARE(program.history.last(), program.render.verdict);
}

void TestSoundChoice::diverseKeepsTheMostDifferent()
{
    // Loudness from the draw, spread over 60 LU; every fifth candidate is too loud through all its
    // redraws.
    SoundSteps steps;
    steps.loudnessOf = [](std::uint64_t stream, std::uint32_t draw) {
        return -70.0 + double((stream * 37 + draw * 11) % 61);
    };
    steps.verdictOf = [](std::uint64_t stream, std::uint32_t draw) {
        return (stream + draw / 6) % 5 == 0 ? QStringLiteral("too-loud") : QStringLiteral("ok");
    };
    const auto choose = [&](std::uint64_t seed, GenerationRun::Totals* totals) {
        GenerationRun run(steps);
        run.setDiverse(4, seed);
        QList<RunProgram> batch = batchOf(1, 8);
        run.draw(batch);
        if (run.listen(batch) != GenerationRun::Outcome::Done)
            qFatal("listen failed");
        if (totals)
            *totals = run.totals();
        return batch;
    };
    GenerationRun::Totals totals;
    const QList<RunProgram> chosen = choose(7, &totals);
    QCOMPARE(totals.candidates, 32u);
    QCOMPARE(totals.candidates - totals.rejected - totals.passedOver, 8u);
    QVERIFY(totals.rejected > 0);
    QCOMPARE(totals.bad, 0u);
    QCOMPARE(verdictsOf(chosen), QStringList(8, QStringLiteral("ok")));
    // Each program keeps its place; its values are the draw it was chosen from.
    for (int k = 0; k < chosen.size(); ++k) {
        QCOMPARE(chosen.at(k).index, std::uint64_t(k + 1));
        QCOMPARE(chosen.at(k).values.at(0), float(chosen.at(k).drawnFrom()));
        QCOMPARE(chosen.at(k).values.at(1), float(chosen.at(k).drawNumber()));
    }
    // The same seed, the same choice.
    const QList<RunProgram> again = choose(7, nullptr);
    for (int k = 0; k < chosen.size(); ++k)
        QCOMPARE(again.at(k).values, chosen.at(k).values);
    // More different than the plain draws of the same programs.
    GenerationRun plainRun(steps);
    QList<RunProgram> plain = batchOf(1, 8);
    plainRun.draw(plain);
    plainRun.listen(plain);
    QVERIFY2(nearestMean(chosen) > 1.5 * nearestMean(plain),
             qPrintable(
                 QStringLiteral("%1 against %2").arg(nearestMean(chosen)).arg(nearestMean(plain))));
}

void TestSoundChoice::diverseWithTooFewGood()
{
    // Candidate 0 of each program is too loud every time; candidate 1 is a bit-identical repeat
    // of a sound, so that program 1 gets the only good sound and the rest a duplicate each.
    SoundSteps steps;
    steps.loudnessOf = [](std::uint64_t, std::uint32_t) { return -20.0; };
    steps.verdictOf = [](std::uint64_t stream, std::uint32_t draw) {
        if (draw < GenerationRun::kMaxRedraws + 1)
            return QStringLiteral("too-loud");
        return stream == 1 ? QStringLiteral("ok") : QStringLiteral("duplicate");
    };
    GenerationRun run(steps);
    run.setDiverse(2, 1);
    QList<RunProgram> batch = batchOf(1, 3);
    run.draw(batch);
    QCOMPARE(run.listen(batch), GenerationRun::Outcome::Done);
    QCOMPARE(verdictsOf(batch), (QStringList{"ok", "duplicate", "duplicate"}));
    QCOMPARE(run.totals().candidates, 6u);
    QCOMPARE(run.totals().rejected, 3u);
    QCOMPARE(run.totals().passedOver, 0u);
    QCOMPARE(run.totals().duplicates, 2u);
    QCOMPARE(run.totals().nearDuplicates, 0u);
}

QTEST_GUILESS_MAIN(TestSoundChoice)
#include "tst_soundchoice.moc"
