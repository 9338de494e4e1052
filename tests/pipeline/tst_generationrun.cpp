// The generation run in process: scripted verdicts stand for the worker, a list for the disk.

#include "generationrun.h"

#include <QtTest>
#include <functional>

namespace {

// Each draw's verdict comes from a script of (program index, redraw); the values of a draw
// name it, so that a test sees which draw a file was written from.
class ScriptedSteps : public GenerationSteps
{
public:
    std::function<QString(std::uint64_t index, std::uint32_t redraw)> verdictOf;
    QStringList unverifiable; // paths read back wrong
    QString failRender;       // a render request that fails, with this reason
    int cancelAfterSaves = -1;
    QStringList saved;
    int renderRequests = 0;

    QList<float> draw(const RunProgram& program) override
    {
        return {float(program.index), float(program.redraw)};
    }
    bool render(const QList<const RunProgram*>& programs, QList<WorkerClient::Program>* renders,
                QString* reason) override
    {
        ++renderRequests;
        if (!failRender.isEmpty()) {
            *reason = failRender;
            return false;
        }
        for (const RunProgram* program : programs) {
            WorkerClient::Program render;
            const QString name = verdictOf(std::uint64_t(program->values.at(0)),
                                           std::uint32_t(program->values.at(1)));
            if (!WorkerMessages::verdictOf(name, &render.verdict))
                qFatal("no verdict named %s", qPrintable(name));
            renders->append(render);
        }
        return true;
    }
    bool write(RunFile& file, const QList<RunProgram>& batch, QString*) override
    {
        file.bytes.clear();
        for (int k : std::as_const(file.programs))
            file.bytes += QByteArray::number(batch.at(k).index) + ':' +
                          QByteArray::number(batch.at(k).redraw) + ';';
        return true;
    }
    bool verify(const QList<RunFile*>& files, const QList<RunProgram>&, QString*) override
    {
        for (RunFile* file : files) {
            file->verificationRan = true;
            file->verified = !unverifiable.contains(file->path);
            file->reason = file->verified ? QString() : QStringLiteral("p1 reads back 0.5");
        }
        return true;
    }
    bool save(RunFile& file, QString*) override
    {
        saved.append(file.path);
        return true;
    }
    bool cancelled() const override
    {
        return cancelAfterSaves >= 0 && saved.size() >= cancelAfterSaves;
    }
    void progressed(Stage stage, qsizetype done, qsizetype total) override
    {
        progress.append({stage, done, total});
    }
    QList<std::tuple<Stage, qsizetype, qsizetype>> progress;
};

QList<RunProgram> batchOf(int count)
{
    QList<RunProgram> batch(count);
    for (int k = 0; k < count; ++k) {
        batch[k].index = std::uint64_t(k + 1);
        batch[k].number = k + 1;
    }
    return batch;
}

// One file a program, named after it.
QList<RunFile> filesOf(int count)
{
    QList<RunFile> files(count);
    for (int k = 0; k < count; ++k) {
        files[k].path = QStringLiteral("p%1.fxp").arg(k + 1);
        files[k].programs = {k};
    }
    return files;
}

} // namespace

class TestGenerationRun : public QObject
{
    Q_OBJECT
private slots:
    void redrawRule_data();
    void redrawRule();
    void allSameIsTold();
    void badAndUnverifiedFilesAreLeftOut_data();
    void badAndUnverifiedFilesAreLeftOut();
    void failureAndCancel();
};

void TestGenerationRun::redrawRule_data()
{
    // The verdicts of one program's draws, the last repeating; what the run makes of them.
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<int>("draws");
    QTest::addColumn<bool>("bad");
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("ok at once") << QStringList{"ok"} << 1 << false << false;
    QTest::newRow("silent, then ok") << QStringList{"silent", "ok"} << 2 << false << false;
    QTest::newRow("crashes on every draw") << QStringList{"crashed"} << 6 << true << false;
    QTest::newRow("too loud, then a duplicate")
        << QStringList{"too-loud", "duplicate"} << 2 << false << true;
    // A duplicate depends on the programs before it: never drawn anew.
    QTest::newRow("a duplicate stays") << QStringList{"duplicate"} << 1 << false << true;
}

void TestGenerationRun::redrawRule()
{
    QFETCH(QStringList, verdicts);
    QFETCH(int, draws);
    QFETCH(bool, bad);
    QFETCH(bool, duplicate);
    ScriptedSteps steps;
    // Program 1 is ok; program 2 follows the script.
    steps.verdictOf = [&](std::uint64_t index, std::uint32_t redraw) {
        return index == 1 ? QStringLiteral("ok") : verdicts.value(int(redraw), verdicts.last());
    };
    GenerationRun run(steps);
    QList<RunProgram> batch = batchOf(2);
    QCOMPARE(run.draw(batch), GenerationRun::Outcome::Done);
    QCOMPARE(run.listen(batch), GenerationRun::Outcome::Done);
    QCOMPARE(batch[1].draws(), draws);
    QCOMPARE(batch[1].history.size(), draws);
    QCOMPARE(batch[1].values, (QList<float>{2.0f, float(draws - 1)}));
    QCOMPARE(run.totals().bad, bad ? 1u : 0u);
    QCOMPARE(run.totals().duplicates, duplicate ? 1u : 0u);
    QCOMPARE(run.totals().redrawn, draws > 1 ? 1u : 0u);
    QCOMPARE(run.totals().judged, 2u);
    // Two programs, the second a duplicate of the first: they all sound the same.
    QCOMPARE(run.allSame(), duplicate);

    // The file holds the draw kept; a bad one is written only when asked.
    QList<RunFile> files = filesOf(2);
    QCOMPARE(run.write(files, batch), GenerationRun::Outcome::Done);
    QCOMPARE(files[1].bytes, QByteArray("2:") + QByteArray::number(draws - 1) + ';');
    run.decide(files, batch, false, false);
    QCOMPARE(files[1].keep, !bad);
}

// Every program after the first a duplicate: said plainly with the count, as the run goes on
// over several batches.
void TestGenerationRun::allSameIsTold()
{
    ScriptedSteps steps;
    steps.verdictOf = [](std::uint64_t index, std::uint32_t) {
        return index == 1 ? QStringLiteral("ok") : QStringLiteral("duplicate");
    };
    GenerationRun run(steps);
    for (int first = 0; first < 30; first += 8) {
        QList<RunProgram> batch = batchOf(std::min(8, 30 - first));
        for (RunProgram& program : batch)
            program.index += std::uint64_t(first);
        QCOMPARE(run.draw(batch), GenerationRun::Outcome::Done);
        QCOMPARE(run.listen(batch), GenerationRun::Outcome::Done);
    }
    QVERIFY(run.allSame());
    QCOMPARE(run.allSameText(), QString("All 30 programs sound the same: this plug-in's parameters "
                                        "do not change its sound"));
    QCOMPARE(steps.renderRequests, 4);

    // One program that differs: duplicates counted, no longer all the same.
    ScriptedSteps mixed;
    mixed.verdictOf = [](std::uint64_t index, std::uint32_t redraw) {
        if (index == 3)
            return redraw < 2 ? QStringLiteral("silent") : QStringLiteral("ok");
        return index == 1 ? QStringLiteral("ok") : QStringLiteral("duplicate");
    };
    GenerationRun other(mixed);
    QList<RunProgram> batch = batchOf(4);
    QCOMPARE(other.draw(batch), GenerationRun::Outcome::Done);
    QCOMPARE(other.listen(batch), GenerationRun::Outcome::Done);
    QVERIFY(!other.allSame());
    QCOMPARE(other.totals().duplicates, 2u);
    QCOMPARE(other.totals().redrawn, 1u);
    QCOMPARE(batch[2].history, (QList<Verdict::Kind>{Verdict::Kind::Silent, Verdict::Kind::Silent,
                                                     Verdict::Kind::Ok}));
}

void TestGenerationRun::badAndUnverifiedFilesAreLeftOut_data()
{
    QTest::addColumn<bool>("keepBad");
    QTest::addColumn<bool>("keepUnverified");
    QTest::addColumn<QStringList>("saved");
    QTest::newRow("neither kept") << false << false << QStringList{"p1.fxp"};
    QTest::newRow("bad kept") << true << false << QStringList{"p1.fxp", "p2.fxp"};
    QTest::newRow("unverified kept") << false << true << QStringList{"p1.fxp", "p3.fxp", "p4.fxp"};
    QTest::newRow("both kept") << true << true
                               << QStringList{"p1.fxp", "p2.fxp", "p3.fxp", "p4.fxp"};
}

// p2 stays silent; p3 and p4 do not read back as written, and both are named.
void TestGenerationRun::badAndUnverifiedFilesAreLeftOut()
{
    QFETCH(bool, keepBad);
    QFETCH(bool, keepUnverified);
    QFETCH(QStringList, saved);
    ScriptedSteps steps;
    steps.verdictOf = [](std::uint64_t index, std::uint32_t) {
        return index == 2 ? QStringLiteral("silent") : QStringLiteral("ok");
    };
    steps.unverifiable = {"p3.fxp", "p4.fxp"};
    GenerationRun run(steps);
    QList<RunProgram> batch = batchOf(4);
    QList<RunFile> files = filesOf(4);
    QCOMPARE(run.draw(batch), GenerationRun::Outcome::Done);
    QCOMPARE(run.listen(batch), GenerationRun::Outcome::Done);
    QCOMPARE(run.write(files, batch), GenerationRun::Outcome::Done);
    QCOMPARE(run.verify(files, batch), GenerationRun::Outcome::Done);
    run.decide(files, batch, keepBad, keepUnverified);
    QCOMPARE(run.save(files), GenerationRun::Outcome::Done);
    QCOMPARE(steps.saved, saved);
    QCOMPARE(run.totals().leftOut, quint64(4 - saved.size()));
    // Every file counts towards the progress, saved or left out.
    QCOMPARE(steps.progress.last(),
             std::make_tuple(GenerationSteps::Stage::Save, qsizetype(4), qsizetype(4)));
    QCOMPARE(run.totals().unverifiedFiles,
             (QStringList{"p3.fxp: p1 reads back 0.5", "p4.fxp: p1 reads back 0.5"}));
    QCOMPARE(run.totals().badVerdicts,
             (QMap<Verdict::Kind, std::uint64_t>{{Verdict::Kind::Silent, 1}}));
}

void TestGenerationRun::failureAndCancel()
{
    ScriptedSteps failing;
    failing.failRender = QStringLiteral("the worker died");
    GenerationRun run(failing);
    QList<RunProgram> batch = batchOf(3);
    QCOMPARE(run.draw(batch), GenerationRun::Outcome::Done);
    QCOMPARE(run.listen(batch), GenerationRun::Outcome::Failed);
    QCOMPARE(run.reason(), QString("the worker died"));

    // A stop between files: the files saved are whole, the rest untouched.
    ScriptedSteps stopping;
    stopping.verdictOf = [](std::uint64_t, std::uint32_t) { return QStringLiteral("ok"); };
    stopping.cancelAfterSaves = 2;
    GenerationRun stopped(stopping);
    QList<RunFile> files = filesOf(3);
    QCOMPARE(stopped.write(files, batch), GenerationRun::Outcome::Done);
    QCOMPARE(stopped.save(files), GenerationRun::Outcome::Cancelled);
    QCOMPARE(stopping.saved, (QStringList{"p1.fxp", "p2.fxp"}));
    QVERIFY(files[1].saved && !files[2].saved);
}

QTEST_GUILESS_MAIN(TestGenerationRun)
#include "tst_generationrun.moc"
