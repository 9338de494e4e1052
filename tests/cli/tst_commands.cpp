// The command line's classes in this process: the commands behind kel's dispatch, the manifest
// writer and reader, the checks of a preset against its plug-in. The worker is the real one.

#include "commandinput.h"
#include "console.h"
#include "interruptflag.h"
#include "kelcli.h"
#include "manifestreader.h"
#include "manifestwriter.h"
#include "presetlayout.h"

#include "fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Result
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// kel's dispatch in this process, its output and errors taken.
Result kel(const QStringList& arguments)
{
    Result result;
    Console::capture(&result.out, &result.err);
    KelCli cli;
    // The program's name goes first, where argv would have it.
    result.code = cli.run(QStringList{QStringLiteral("kel")} + arguments);
    // The capture was given the addresses of this function's result, so it has to end before the
    // function does.
    Console::capture(nullptr, nullptr);
    return result;
}

// The size of 8 is what the manifest test reads back from the entry it finds.
QJsonObject entryNamed(const QString& name)
{
    QJsonObject entry;
    entry[QLatin1String("name")] = name;
    entry[QLatin1String("size")] = 8;
    return entry;
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots, so the commands run in this process already see
    // the built worker in their environment.
    void initTestCase() { qputenv("KEL_WORKER", KEL_WORKER_PATH); }

    void usageComesFromTheParsers()
    {
        const QString usage = KelCli::usage();
        for (const QString& command : KelCli::commands()) {
            const Result help = kel({command, QStringLiteral("--help")});
            QCOMPARE(help.code, 0);
            // Each command's own help begins with its usage line, which the overview repeats.
            const QByteArray line = help.out.left(help.out.indexOf('\n'));
            QVERIFY2(line.startsWith("Usage: kel " + command.toUtf8() + " [options]"), line);
            // Seven characters are "Usage: ", so "Usage: kel verify [options] FILE" is looked for
            // in the overview as "kel verify [options] FILE".
            QVERIFY2(usage.contains(QString::fromUtf8(line.mid(7))), qPrintable(usage));
        }
        // A run ended by a signal exits with 128 plus its number: 130 for SIGINT (2), 143 for
        // SIGTERM (15).
        QVERIFY(usage.contains(QLatin1String("130")) && usage.contains(QLatin1String("143")));
        QVERIFY(kel({"generate", "--help"}).out.contains("--count <N>"));
    }

    void verifyAsksForOneWay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("neither") << QStringList{"verify", "f.fxp"};
        QTest::newRow("both") << QStringList{"verify", "f.fxp",      "--plugin",
                                             "a.so",   "--manifest", "m.json"};
        QTest::newRow("two files") << QStringList{"verify", "a.fxp", "b.fxp", "--plugin", "a.so"};
        QTest::newRow("render without plug-in") << QStringList{"render", "f.fxp"};
    }

    // A wrong command line costs exit code 1 and exactly one line on standard error, with standard
    // output left empty for whoever pipes it.
    void verifyAsksForOneWay()
    {
        QFETCH(QStringList, arguments);
        const Result run = kel(arguments);
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
    }

    void infoAndVerifyOfAGeneratedFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("r.fxp");
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--seed",
                      "5", "--out", file, "--quiet"})
                     .code,
                 0);
        QCOMPARE(kel({"verify", file, "--plugin", fakePath("regular")}).code, 0);
        QCOMPARE(kel({"verify", file, "--manifest", file + ".manifest.json"}).code, 0);
        // The file is sound but belongs to another plug-in, which is an input fault (2), not a
        // failed verification (6).
        const Result other = kel({"verify", file, "--plugin", fakePath("chunk_bank")});
        QCOMPARE(other.code, 2);

        QByteArray bytes = readBytes(file);
        // The version has seven digits, so a number printed with six significant ones would show
        // as 1.23457e+06 and fail the check below.
        bytes.replace(PresetLayout::kVersionOffset, 4, be32(1234567));
        QVERIFY(writeBytes(file, bytes));
        const Result info = kel({"info", file});
        QCOMPARE(info.code, 0);
        QVERIFY2(info.out.contains("version: 1234567\n"), info.out);
        QVERIFY(info.out.contains("kind: FxCk\n"));
    }

    void presetAgainstPlugin_data()
    {
        // The kind travels as an int and is cast back to the enum in the test. An empty complaint
        // means that the file must be accepted.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("params");
        QTest::addColumn<int>("programs");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("its own") << QByteArray("FkRg") << int(PresetContent::Kind::Program) << 8
                                 << 1 << QString();
        QTest::newRow("another's") << QByteArray("ZZZZ") << int(PresetContent::Kind::Program) << 8
                                   << 1 << "\"ZZZZ\", not \"FkRg\"";
        QTest::newRow("fewer parameters")
            << QByteArray("FkRg") << int(PresetContent::Kind::Program) << 7 << 1 << "7 parameters";
        // The test's plug-in has 16 programs, so a bank of 17 is one too many.
        QTest::newRow("more programs")
            << QByteArray("FkRg") << int(PresetContent::Kind::Bank) << 8 << 17 << "17 programs";
        // Zero parameters against the plug-in's 8 is no fault here: the count is not compared for
        // a chunk.
        QTest::newRow("a chunk keeps its own count")
            << QByteArray("FkRg") << int(PresetContent::Kind::ProgramChunk) << 0 << 1 << QString();
    }

    void presetAgainstPlugin()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, kind);
        QFETCH(int, params);
        QFETCH(int, programs);
        QFETCH(QString, complaint);
        PresetContent content;
        content.fxId = id;
        content.kind = PresetContent::Kind(kind);
        content.numParams = params;
        content.numPrograms = programs;
        PluginFacts facts;
        facts.id = QStringLiteral("FkRg");
        facts.parameters = 8;
        facts.programs = 16;
        const CliError e = CommandInput::checkFor(QStringLiteral("f.fxp"), content, facts);
        // Both directions are checked: a row with a complaint must fail, and one without must
        // pass.
        QCOMPARE(e.failed(), !complaint.isEmpty());
        if (e.failed()) {
            QCOMPARE(e.code, ExitCode::Input);
            QVERIFY2(e.message.startsWith(QLatin1String("f.fxp: ")) &&
                         e.message.contains(complaint),
                     qPrintable(e.message));
        }
    }

    // What a signal does to the workers: every child of the process is stopped, whatever it is.
    void stopChildrenEndsEveryChild()
    {
        // Two children, so that stopping just the first one found would show.
        QProcess first;
        QProcess second;
        for (QProcess* child : {&first, &second}) {
            child->start(QStringLiteral("sleep"), {QStringLiteral("600")});
            QVERIFY(child->waitForStarted());
        }
        InterruptFlag::stopChildren();
        for (QProcess* child : {&first, &second}) {
            QVERIFY(child->waitForFinished(5000));
            // The sleeps last 600 seconds and the wait 5, so they end in time through a signal
            // alone, which QProcess reports as CrashExit.
            QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        }
        // Stopping the children does not itself count as an interruption of this process.
        QCOMPARE(InterruptFlag::raised(), 0);
        QVERIFY(!InterruptFlag::stopping());
    }

    void manifestGrowsAsPartialAndTakesItsName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.manifest.json");
        {
            // The inner scope destroys the writer without close(), which must leave the entries in
            // the .partial file and nothing under the final name.
            ManifestWriter writer(path);
            QJsonObject run;
            run[QLatin1String("seed")] = QStringLiteral("7");
            QVERIFY(writer.open(run));
            QVERIFY(writer.add(entryNamed("p-0000001.fxp")));
            QVERIFY(writer.add(entryNamed("p-0000002.fxp")));
            // Not closed: as a run killed here leaves it.
        }
        QVERIFY(!QFile::exists(path));
        ManifestReader partial;
        QVERIFY(!partial.open(path + ".partial").failed());
        QCOMPARE(partial.run().value(QLatin1String("seed")).toString(), QStringLiteral("7"));
        QJsonObject found;
        QVERIFY(!partial.find(QStringLiteral("p-0000002.fxp"), &found).failed());
        QCOMPARE(found.value(QLatin1String("size")).toInt(), 8);

        // The new writer starts over the .partial left above. Its single entry at the end shows
        // that the two old ones were dropped, not appended to.
        ManifestWriter writer(path);
        QVERIFY(writer.open({}));
        QVERIFY(writer.add(entryNamed("p-0000001.fxp")));
        QJsonObject totals;
        totals[QLatin1String("complete")] = true;
        QVERIFY(writer.close(totals));
        QVERIFY(!QFile::exists(path + ".partial"));
        const QJsonObject whole = QJsonDocument::fromJson(readBytes(path)).object();
        QCOMPARE(whole.value(QLatin1String("complete")).toBool(), true);
        QCOMPARE(whole.value(QLatin1String("files")).toArray().size(), 1);
        ManifestReader reader;
        QVERIFY(!reader.open(path).failed());
        // A name that is not listed is no failure: find() succeeds and empties the object, which
        // still held the entry found earlier.
        QVERIFY(!reader.find(QStringLiteral("p-0000009.fxp"), &found).failed());
        QVERIFY(found.isEmpty());
    }

    void manifestReplacesALinkNotItsTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("mine");
        QVERIFY(writeBytes(target, "keep"));
        const QString path = dir.filePath("p.manifest.json");
        QVERIFY(QFile::link(target, path));
        // The .partial name is a link as well, because a writer that opened it and followed it
        // would empty the target before any rename.
        QVERIFY(QFile::link(target, path + ".partial"));
        QByteArray errors;
        Console::capture(nullptr, &errors);
        ManifestWriter writer(path);
        QVERIFY(writer.open({}));
        QVERIFY(writer.close({}));
        Console::capture(nullptr, nullptr);
        QCOMPARE(readBytes(target), QByteArray("keep"));
        // The link itself gave way to a real file, and the user is told so on standard error.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(errors.contains("p.manifest.json"));
    }

    void manifestWriteFailureGivesTheSystemsReason()
    {
        QTemporaryDir dir;
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
        // EFBIG, which is the reason looked for below.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ManifestWriter writer(dir.filePath("m.json"));
        QVERIFY(writer.open({}));
        rlimit small = saved;
        // The soft limit alone is lowered, so the process may raise it again afterwards without
        // privileges. The writer is opened before this, so that add() is what fails.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool written = true;
        // An entry takes 37 bytes as compact JSON, so two already pass the 64 allowed. The loop
        // stops at the first add() that reports the failure.
        for (int i = 0; i < 10 && written; ++i)
            written = writer.add(entryNamed(QStringLiteral("a-long-name-%1.fxp").arg(i)));
        // Limit and signal are put back before the checks, since a failed QVERIFY returns at once
        // and would leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QVERIFY(!written);
        QCOMPARE(writer.errorString(), QString::fromLocal8Bit(strerror(EFBIG)));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
