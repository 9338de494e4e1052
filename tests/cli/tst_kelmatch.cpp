// kel match, run as a user runs it: a target rendered from a known program of the fake synth,
// searched for through the real worker, the kept files read back; the note a synth plays, a list
// entry's table, an effect answering the reference signal.

#include "fixtures.h"
#include "kelconfig.h"
#include "kelprocess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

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

QJsonObject jsonAt(const QString& path)
{
    return QJsonDocument::fromJson(readBytes(path)).object();
}

QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

// One second of a mono 16-bit WAV at 48 kHz, spelled out from the format.
QByteArray wavOf(const std::function<double(int)>& sample)
{
    constexpr int rate = 48000;
    QByteArray data;
    for (int i = 0; i < rate; ++i)
        data += le(quint16(qint16(std::lround(qBound(-1.0, sample(i), 1.0) * 8192.0))), 2);
    const QByteArray format = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
                              le(rate * 2, 4) + le(2, 2) + le(16, 2);
    const QByteArray body = "WAVE" + format + "data" + le(quint32(data.size()), 4) + data;
    return "RIFF" + le(quint32(body.size()), 4) + body;
}

QByteArray sineWav(double hz)
{
    return wavOf([hz](int i) { return std::sin(2.0 * M_PI * hz * i / 48000.0); });
}

const QString kKars = QStringLiteral("/usr/lib/vst/Kars-vst.so");
const QString kZamComp = QStringLiteral("/usr/lib/vst/ZamComp-vst.so");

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

    // With --follow-pitch the synth plays the target's pitch rounded to a MIDI note, said on
    // standard error and kept in the manifest; a target without a pitch gets middle C.
    void followsTheTargetsPitch_data()
    {
        QTest::addColumn<QByteArray>("wav"); // empty: the fake synth's render (616 Hz)
        QTest::addColumn<int>("note");
        QTest::addColumn<QString>("said");
        QTest::newRow("A4 sine") << sineWav(440.0) << 69 << "(440 Hz) is played as MIDI note 69";
        QTest::newRow("A2 sine") << sineWav(110.0) << 45 << "(110 Hz) is played as MIDI note 45";
        QTest::newRow("the fake synth's render")
            << QByteArray() << 75 << "(616 Hz) is played as MIDI note 75";
        QRandomGenerator noise(1);
        QTest::newRow("white noise") << wavOf([&](int) { return noise.bounded(2.0) - 1.0; }) << 60
                                     << "the target has no clear pitch: MIDI note 60 is played";
    }
    void followsTheTargetsPitch()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, note);
        QFETCH(QString, said);
        QTemporaryDir here;
        QString target = targetPath;
        if (!wav.isEmpty()) {
            target = here.filePath("target.wav");
            QVERIFY(writeBytes(target, wav));
        }
        const Run run = kel({"match", target, "--plugin", fakePath("synth"), "--follow-pitch",
                             "--budget", "10", "--seed", "1", "--out", here.path(), "--json"});
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
        const QJsonObject manifest = jsonAt(here.filePath("Fake_Synth-match.manifest.json"));
        QCOMPARE(manifest.value("note").toInt(-1), note);
        QCOMPARE(manifest.value("follow_pitch").toBool(), true);
        QCOMPARE(QJsonDocument::fromJson(run.out).object().value("note").toInt(-1), note);
    }

    // A real synth's pitch, read off its own render: Kars plays note 48 for a first target; that
    // render, matched with --follow-pitch, is heard as note 48 and played so, round after round.
    void followsARealSynthsPitch()
    {
        if (!QFileInfo::exists(kKars))
            QSKIP("Kars is not installed");
        QTemporaryDir here;
        QVERIFY(writeBytes(here.filePath("a4.wav"), sineWav(440.0)));
        QString heard = here.filePath("a4.wav");
        for (int round = 0; round < 3; ++round) {
            const QString out = here.filePath(QString::number(round));
            QStringList arguments{"match",      heard,    "--plugin", kKars,   "--budget",
                                  "8",          "--seed", "1",        "--out", out,
                                  "--previews", out,      "--quiet"};
            arguments << (round == 0 ? QStringList{"--note", "48"} : QStringList{"--follow-pitch"});
            const Run run = kel(arguments);
            QVERIFY2(run.code == 0, run.err.constData());
            QCOMPARE(jsonAt(QDir(out).filePath("Kars-match.manifest.json")).value("note").toInt(),
                     48);
            heard = QDir(out).filePath("Kars-match-0000001.wav");
        }
    }

    // A list entry's table is the one searched: its constant rows stay as they are in every kept
    // program, the others are searched (the pitch found again).
    void searchesTheListEntrysTable()
    {
        QTemporaryDir here;
        const QString list = here.filePath("l.kel");
        // Every row that can fail held, each at a value of its own; level, pitch and p7 free.
        const QMap<int, float> held{{1, 0.125f}, {2, 0.25f}, {3, 0.375f}, {4, 0.0625f}, {6, 0.5f}};
        QVERIFY(writeBytes(list, listOf(entryOf("Other", "Othr", 2, "/nowhere.so", false, {}) +
                                        entryOf("S", "FkSy", 8, fakePath("synth"), false, held))));
        const QString out = here.filePath("out");
        const Run run = kel({"match", targetPath, "--list", list, "--entry", "S", "--budget", "200",
                             "--keep", "2", "--seed", "3", "--out", out, "--quiet"});
        QVERIFY2(run.code == 0, run.err.constData());
        const QJsonObject manifest = jsonAt(QDir(out).filePath("Fake_Synth-match.manifest.json"));
        QCOMPARE(manifest.value("free_rows").toInt(), 3);
        QCOMPARE(manifest.value("plugin").toObject().value("path").toString(), fakePath("synth"));
        for (const char* name : {"Fake_Synth-match-0000001.fxp", "Fake_Synth-match-0000002.fxp"}) {
            const QByteArray program = readBytes(QDir(out).filePath(QLatin1String(name)));
            for (auto row = held.cbegin(); row != held.cend(); ++row)
                QCOMPARE(valueAt(program, row.key()), row.value());
        }
        const QByteArray first = readBytes(QDir(out).filePath("Fake_Synth-match-0000001.fxp"));
        QVERIFY2(qAbs(valueAt(first, 5) - 0.6f) < 0.05f, QByteArray::number(valueAt(first, 5)));
    }

    void listEntryFaults_data()
    {
        QTest::addColumn<QByteArray>("list"); // empty: there is no list file
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        const QString synth = fakePath("synth");
        QMap<int, float> all;
        for (int i = 0; i < 8; ++i)
            all.insert(i, 0.0625f);
        QTest::newRow("no such entry")
            << listOf(entryOf("T", "FkSy", 8, synth, false, {})) << 2 << "no entry named \"S\"";
        QTest::newRow("no list file") << QByteArray() << 2 << "l.kel";
        QTest::newRow("not a list")
            << QByteArray("my notes") << 2 << "l.kel: not a well-formed list file";
        QTest::newRow("no library named") << listOf(entryOf("S", "FkSy", 8, "", false, {})) << 3
                                          << "the entry \"S\" names no plug-in library";
        QTest::newRow("another plug-in's entry")
            << listOf(entryOf("S", "Othr", 8, synth, false, {})) << 3
            << "its identifier \"FkSy\" is not the entry's \"Othr\"";
        QTest::newRow("every row constant") << listOf(entryOf("S", "FkSy", 8, synth, false, all))
                                            << 1 << "the table leaves no row free to search";
    }
    void listEntryFaults()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, code);
        QFETCH(QString, said);
        QTemporaryDir here;
        const QString path = here.filePath("l.kel");
        if (!list.isEmpty())
            QVERIFY(writeBytes(path, list));
        const Run run = kel({"match", targetPath, "--list", path, "--entry", "S", "--budget", "10",
                             "--out", here.filePath("out"), "--seed", "1"});
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(said.toUtf8()), run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(!QFileInfo::exists(here.filePath("out")));
    }

    // An effect is matched on its answer to the reference signal (noise, then a 440 Hz sine): a
    // target rendered from a known program is found again closely, and no note is said played.
    void matchesAnEffectsAnswerToTheReference()
    {
        if (!QFileInfo::exists(kZamComp))
            QSKIP("ZamComp is not installed");
        QTemporaryDir here;
        const QString known = here.filePath("known.fxp");
        QCOMPARE(kel({"generate", "--plugin", kZamComp, "--kind", "program", "--seed", "3", "--out",
                      known, "--quiet"})
                     .code,
                 0);
        QCOMPARE(kel({"render", known, "--plugin", kZamComp, "--wav", here.filePath("wav")}).code,
                 0);
        const QString target = here.filePath("wav/known-001.wav");
        const QString out = here.filePath("out");
        const Run run = kel({"match", target, "--plugin", kZamComp, "--follow-pitch", "--budget",
                             "200", "--seed", "1", "--out", out});
        QVERIFY2(run.code == 0, run.err.constData());
        QVERIFY2(run.err.contains("ZamComp is an effect: it is heard answering the reference "
                                  "signal and plays no note"),
                 run.err.constData());
        const QJsonObject manifest = jsonAt(QDir(out).filePath("ZamComp-match.manifest.json"));
        QVERIFY(manifest.value("note").isNull());
        // The reference lasts 1.25 s; the target is the effect's answer to all of it.
        QVERIFY(manifest.value("target").toObject().value("seconds").toDouble() >= 1.25);
        const double best =
            manifest.value("files").toArray().at(0).toObject().value("distance").toDouble(-1);
        // The search's start lies about 15 away, the best of its first generation about 3.
        QVERIFY2(best >= 0.0 && best < 1.5, QByteArray::number(best));
    }

    // A folder holds one run's files: a second run that would leave some of them listed nowhere
    // (fewer kept) is refused before it searches; the same run again replaces them.
    void aFolderKeepsItsRunsFiles()
    {
        QTemporaryDir here;
        const QString out = here.filePath("out");
        const auto match = [&](const QString& keep) {
            return kel({"match", targetPath, "--plugin", fakePath("synth"), "--budget", "20",
                        "--keep", keep, "--seed", "1", "--out", out, "--quiet"});
        };
        QCOMPARE(match("3").code, 0);
        const QString manifestPath = QDir(out).filePath("Fake_Synth-match.manifest.json");
        const QByteArray manifest = readBytes(manifestPath);
        const Run fewer = match("1");
        QCOMPARE(fewer.code, 4);
        QVERIFY2(fewer.err.contains(manifestPath.toUtf8() + ": another run's manifest"),
                 fewer.err.constData());
        QCOMPARE(readBytes(manifestPath), manifest);
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 4);
        QCOMPARE(match("3").code, 0);
    }

    // A plug-in none of whose programs can be compared left the search only bad programs, as
    // the gate's exit says; each verdict is counted.
    void everyProgramBad()
    {
        QTemporaryDir here;
        const Run run = kel({"match", targetPath, "--plugin", fakePath("regular"), "--budget", "20",
                             "--seed", "1", "--out", here.filePath("out")});
        QCOMPARE(run.code, 5);
        QVERIFY2(run.err.contains("none of the 20 programs rendered can be compared (20 silent)"),
                 run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
    }

    // A kept program that does not read back through the plug-in is not written: exit 6, and the
    // manifest lists no file.
    void keptButNotReadBack()
    {
        QTemporaryDir here;
        const QString out = here.filePath("out");
        const Run run = kel({"match", targetPath, "--plugin", fakePath("synth_deaf"), "--budget",
                             "20", "--keep", "2", "--seed", "1", "--out", out});
        QCOMPARE(run.code, 6);
        QVERIFY2(run.err.contains("2 of the 2 kept programs do not read back as written; not "
                                  "written"),
                 run.err.constData());
        const QJsonObject manifest =
            jsonAt(QDir(out).filePath("Fake_Deaf_Synth-match.manifest.json"));
        QCOMPARE(manifest.value("files").toArray().size(), 0);
        QCOMPARE(manifest.value("unverified").toInt(), 2);
        QCOMPARE(QDir(out).entryList({"*.fxp"}, QDir::Files), QStringList());
    }

    // A kept file checks against its manifest as any run's does: found by its name, and a chunk
    // plug-in's read back against the values the manifest records.
    void keptFilesVerifyAgainstTheirManifest_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("program values") << "synth"
                                        << "Fake_Synth";
        QTest::newRow("chunk") << "chunk_bank"
                               << "Fake_Chunk_Bank";
    }
    void keptFilesVerifyAgainstTheirManifest()
    {
        QFETCH(QString, variant);
        QFETCH(QString, prefix);
        QTemporaryDir here;
        const Run run = kel({"match", targetPath, "--plugin", fakePath(variant), "--budget", "20",
                             "--seed", "1", "--out", here.path(), "--quiet"});
        QVERIFY2(run.code == 0, run.err.constData());
        const Run verified =
            kel({"verify", here.filePath(prefix + "-match-0000001.fxp"), "--manifest",
                 here.filePath(prefix + "-match.manifest.json"), "--json"});
        QVERIFY2(verified.code == 0, verified.out + verified.err);
        QCOMPARE(QJsonDocument::fromJson(verified.out).object().value("checked").toString(),
                 QString("values"));
    }

    void targetsThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("made"); // "bytes" (written), "fifo" or nothing at all
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "bytes" << QByteArray() << "it cannot be read as sound";
        QTest::newRow("not a sound")
            << "bytes" << QByteArray("hello, this is no sound") << "it cannot be read as sound";
        QTest::newRow("missing") << "" << QByteArray() << "No such file or directory";
        // Refused at once, where opening it to read would wait for a writer.
        QTest::newRow("FIFO") << "fifo" << QByteArray() << "not a regular file (it is a FIFO)";
    }

    void targetsThatCannotBeRead()
    {
        QFETCH(QString, made);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir here;
        const QString path = here.filePath("bad.wav");
        if (made == "bytes")
            QVERIFY(writeBytes(path, bytes));
        else if (made == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const Run run =
            kel({"match", path, "--plugin", fakePath("synth"), "--out", here.filePath("never")});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.startsWith(
                     QString("kel: The target %1 cannot be used: %2").arg(path, reason).toUtf8()),
                 run.err.constData());
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(!QFileInfo::exists(here.filePath("never")));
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
