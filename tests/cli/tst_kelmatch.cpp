// kel match, run as a user runs it: a target rendered from a known program of the fake synth,
// searched for through the real worker, the kept files read back.

#include "fixtures.h"
#include "kelconfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <cstring>

namespace {

struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Run kel(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(KEL_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(300000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A program file of the fake synth holding these values.
QByteArray programFile(const QList<float>& values)
{
    QByteArray body("FxCk");
    body += be32(1);
    body += QByteArray("FkSy");
    body += be32(1);
    body += be32(qint32(values.size()));
    body += QByteArray("known").leftJustified(28, '\0');
    for (float v : values) {
        quint32 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        body += be32(qint32(bits));
    }
    return QByteArray("CcnK") + be32(qint32(body.size())) + body;
}

float valueAt(const QByteArray& file, int row)
{
    const quint32 bits = qFromBigEndian<quint32>(file.constData() + 56 + 4 * row);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

class TestKelMatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The fake's level (p0) and pitch (p5) shape its sound; the rest stay clear of its
        // faults (NaN, crash, hang, the fixed sound, DC).
        const QList<float> known{0.5f, 0.3f, 0.2f, 0.2f, 0.2f, 0.6f, 0.3f, 0.4f};
        QVERIFY(writeBytes(dir.filePath("known.fxp"), programFile(known)));
        const Run rendered = kel({"render", "--plugin", fakePath("synth"), "--wav",
                                  dir.filePath("wav"), dir.filePath("known.fxp")});
        QCOMPARE(rendered.code, 0);
        const QStringList wavs = QDir(dir.filePath("wav")).entryList({"*.wav"});
        QCOMPARE(wavs.size(), 1);
        targetPath = QDir(dir.filePath("wav")).filePath(wavs.constFirst());
    }

    // The search comes near the known program, keeps the best first, lists each file with its
    // distance and the trace; the same seed and budget give the same bytes.
    void findsTheKnownProgramAgain()
    {
        const auto match = [&](const QString& out, const QString& seed) {
            return kel({"match", targetPath, "--plugin", fakePath("synth"), "--budget", "300",
                        "--keep", "2", "--seed", seed, "--out", dir.filePath(out), "--quiet"});
        };
        const Run first = match("a", "4");
        QVERIFY2(first.code == 0, first.err.constData());
        QCOMPARE(match("b", "4").code, 0);
        const QDir a(dir.filePath("a"));
        const QStringList files = a.entryList(QDir::Files);
        QCOMPARE(files, QStringList({"Fake_Synth-match-0000001.fxp", "Fake_Synth-match-0000002.fxp",
                                     "Fake_Synth-match.manifest.json"}));
        // The manifests differ only in the command line that names the folder.
        const auto withoutCommand = [](QByteArray bytes) {
            QJsonObject object = QJsonDocument::fromJson(bytes).object();
            object.remove("command");
            return object;
        };
        for (const QString& name : files) {
            const QByteArray ours = readBytes(a.filePath(name));
            const QByteArray theirs = readBytes(QDir(dir.filePath("b")).filePath(name));
            if (name.endsWith(".json"))
                QCOMPARE(withoutCommand(ours), withoutCommand(theirs));
            else
                QCOMPARE(ours, theirs);
        }

        const QJsonObject manifest =
            QJsonDocument::fromJson(readBytes(a.filePath(files.at(2)))).object();
        const QJsonObject target = manifest.value("target").toObject();
        QCOMPARE(target.value("name").toString(), QFileInfo(targetPath).fileName());
        QCOMPARE(target.value("sha256").toString().size(), 64);
        QCOMPARE(manifest.value("trace").toArray().size(), 3);
        const QJsonArray kept = manifest.value("files").toArray();
        QCOMPARE(kept.size(), 2);
        const double best = kept.at(0).toObject().value("distance").toDouble(-1);
        QVERIFY(kept.at(0).toObject().value("verified").toBool());
        QVERIFY(best >= 0.0 && best <= kept.at(1).toObject().value("distance").toDouble());
        QCOMPARE(manifest.value("trace").toArray().last().toDouble(), best);
        // A random program of the fake lies tens of units away; the pitch sets most of it.
        QVERIFY2(best < 3.0, QByteArray::number(best).constData());
        const QByteArray program = readBytes(a.filePath(files.at(0)));
        QVERIFY(qAbs(valueAt(program, 5) - 0.6f) < 0.05f);
    }

    // Ctrl+C stops the search; the best so far is written, verified, in a manifest that says
    // the run did not complete.
    void interruptedKeepsTheBestSoFar()
    {
        const QString out = dir.filePath("stopped");
        QProcess process;
        process.start(QStringLiteral(KEL_BINARY),
                      {"match", targetPath, "--plugin", fakePath("synth"), "--budget", "100000",
                       "--seed", "1", "--out", out, "--quiet"});
        QVERIFY(process.waitForStarted());
        // Long enough for the first generations, under any load.
        QTest::qWait(8000);
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 130);
        const QString manifestPath = QDir(out).filePath("Fake_Synth-match.manifest.json");
        QVERIFY2(QFileInfo::exists(manifestPath), process.readAllStandardError().constData());
        const QJsonObject manifest = QJsonDocument::fromJson(readBytes(manifestPath)).object();
        QCOMPARE(manifest.value("complete").toBool(true), false);
        const QJsonArray files = manifest.value("files").toArray();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.at(0).toObject().value("verified").toBool());
        QVERIFY(manifest.value("renders").toInt() < 100000);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 2);
    }

    void targetsThatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("not a sound") << QByteArray("hello, this is no sound") << "";
    }

    void targetsThatCannotBeRead()
    {
        QFETCH(QByteArray, bytes);
        const QString path = dir.filePath("bad.wav");
        QVERIFY(writeBytes(path, bytes));
        const Run run =
            kel({"match", path, "--plugin", fakePath("synth"), "--out", dir.filePath("never")});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(path.toUtf8()), run.err.constData());
        QVERIFY(!QFileInfo::exists(dir.filePath("never")));
        const Run missing = kel({"match", dir.filePath("missing.wav"), "--plugin",
                                 fakePath("synth"), "--out", dir.filePath("never")});
        QCOMPARE(missing.code, 2);
        QVERIFY(missing.err.contains("missing.wav"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no target") << QStringList{"--plugin", "x.so", "--out", "o"};
        QTest::newRow("note and pitch") << QStringList{
            "t.wav", "--plugin", "x.so", "--out", "o", "--note", "60", "--follow-pitch"};
        QTest::newRow("note out of range")
            << QStringList{"t.wav", "--plugin", "x.so", "--out", "o", "--note", "128"};
        QTest::newRow("keep above budget") << QStringList{
            "t.wav", "--plugin", "x.so", "--out", "o", "--budget", "3", "--keep", "4"};
        QTest::newRow("no out") << QStringList{"t.wav", "--plugin", "x.so"};
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        arguments.prepend("match");
        QCOMPARE(kel(arguments).code, 1);
    }

private:
    QTemporaryDir dir;
    QString targetPath;
};

QTEST_GUILESS_MAIN(TestKelMatch)
#include "tst_kelmatch.moc"
