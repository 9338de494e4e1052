// The kel command line, run as a user runs it: the real binary in a QProcess, real files in a
// temporary folder, the fake plug-ins through the real render worker.

#include "fixtures.h"
#include "kelconfig.h"
#include "kelprocess.h"
#include "vst2abi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files a manifest names, read as a line-by-line reader does: a .partial has no closing part.
QStringList namesListed(const QString& path)
{
    // Reads the manifest as text, not as a document, because an unfinished one is not valid JSON.
    // This relies on the writer putting each file's entry on a line of its own, beginning with its
    // name.
    QStringList names;
    for (QByteArray line : readBytes(path).split('\n')) {
        // The comma between two entries would make the line invalid as a JSON object of its own.
        if (line.endsWith(','))
            line.chop(1);
        if (line.startsWith("{\"name\""))
            names.append(QJsonDocument::fromJson(line).object().value("name").toString());
    }
    return names;
}

// The processes whose parent is pid: a command's render workers.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(entry));
        // A stat line reads like "41 (a name) S 7 ...". The name may itself hold spaces and
        // parentheses, so the fields are counted from the last one: after ") " come the state, at
        // 0, and the parent, at 1. Here the parent is 7.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == pid)
            children.append(entry.toLongLong());
    }
    return children;
}

// A killed process keeps its /proc entry, in state Z, until its parent collects it. That counts as
// dead here, or a test could wait on a worker that has already stopped.
bool alive(qint64 pid)
{
    const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.isEmpty() && stat.mid(stat.lastIndexOf(')') + 2, 1) != "Z";
}

// Bytes that are not a JSON object give an empty one, whose values then read as defaults. That is
// why tests expecting a false often ask for toBool(true): a missing field then fails instead of
// passing for false.
QJsonObject jsonOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Every file of a folder with its bytes, manifests apart.
QMap<QString, QByteArray> presets(const QString& folder)
{
    // The map is ordered by name, so comparing two of them compares names and bytes together,
    // whatever order the folders were listed in. Manifests are left out, as they describe a run
    // and not a preset.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (!name.contains(QLatin1String("manifest")))
            files.insert(name, readBytes(QDir(folder).filePath(name)));
    }
    return files;
}

// Needs a manifest that was closed, since it parses the whole document. For a .partial this gives
// an empty list; namesListed() reads those.
QList<QJsonObject> manifestFiles(const QString& path)
{
    QList<QJsonObject> files;
    for (const QJsonValue& v : jsonOf(readBytes(path)).value(QLatin1String("files")).toArray())
        files.append(v.toObject());
    return files;
}

float floatAt(const QByteArray& bytes, int offset)
{
    // Numbers in a preset are big-endian. The bits are put in host order as an integer first and
    // then copied into the float, as reading them through a float pointer would break the aliasing
    // rules.
    const quint32 bits = qFromBigEndian<quint32>(bytes.constData() + offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

intptr_t silentHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == 1 ? 2400 : 0; // the version; nothing else is asked of a host here
}

} // namespace

// Each test works in its own temporary folder and judges kel by exit code, output and the files
// left behind. The codes expected here are 1 for a wrong command line, 2 for an input file, 3 for
// the plug-in, 4 for output that cannot be written, 5 for the gate, 6 for a file not verified, and
// 128 plus the number for a signal.
class TestKel : public QObject
{
    Q_OBJECT

private slots:
    void versionAndHelp()
    {
        const Run version = kel({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        // The whole output is compared, so neither a second line nor a missing line end would
        // pass.
        QCOMPARE(version.out, QByteArray("kel " KEL_VERSION "\n"));
        const Run help = kel({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains("generate"));
        QVERIFY(help.out.contains("Exit codes"));
        QCOMPARE(kel({QStringLiteral("generate"), QStringLiteral("--help")}).code, 0);
    }

    void infoOfLibraryAndPreset()
    {
        const Run library = kel({QStringLiteral("info"), fakePath("regular"), "--json"});
        QCOMPARE(library.code, 0);
        const QJsonObject facts = jsonOf(library.out);
        QCOMPARE(facts.value("kind").toString(), QStringLiteral("plugin"));
        QCOMPARE(facts.value("id").toString(), QStringLiteral("FkRg"));
        // The declared count and the length of the list must agree, so that a script may use
        // either.
        QCOMPARE(facts.value("params").toArray().size(), facts.value("parameters").toInt());
        for (const char* field : {"index", "name", "label", "display", "value"})
            QVERIFY(facts.value("params").toArray().at(0).toObject().contains(field));

        QTemporaryDir dir;
        const QString bank = dir.filePath("b.fxb");
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "bank", "--count", "4",
                      "--seed", "9", "--out", bank})
                     .code,
                 0);
        const QJsonObject info = jsonOf(kel({"info", bank, "--json"}).out);
        QCOMPARE(info.value("kind").toString(), QStringLiteral("FxBk"));
        QCOMPARE(info.value("programs").toInt(), 4);
        // The parameter list belongs to a library's facts. A preset is described from its own
        // bytes, with no plug-in named on the command line.
        QVERIFY(!info.contains("params"));
    }

    void sameSeedSameBytes_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("kind");
        QTest::newRow("program") << "regular"
                                 << "program";
        QTest::newRow("bank") << "regular"
                              << "bank";
        QTest::newRow("programs") << "regular"
                                  << "programs";
        QTest::newRow("chunk program") << "chunk_bank"
                                       << "program";
        QTest::newRow("chunk bank") << "chunk_bank"
                                    << "bank";
    }

    void sameSeedSameBytes()
    {
        QFETCH(QString, variant);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // Runs one generation into the test's folder and gives back its exit code. The calls
        // differ in name and seed alone, so a difference in the files can come from nothing else.
        const auto generate = [&](const QString& name, const QString& seed) {
            QStringList args{"generate", "--plugin", fakePath(variant),  "--kind", kind, "--seed",
                             seed,       "--out",    dir.filePath(name), "--quiet"};
            // A single program refuses --count, so the option is added just for the kinds that
            // need one.
            if (kind != "program")
                args << "--count"
                     << "3";
            const Run run = kel(args);
            if (run.code != 0)
                qWarning("%s", run.err.constData());
            return run.code;
        };
        // This is 2^64 - 1, the largest seed there is. One passed through a signed number or a
        // double on its way would be refused or changed.
        QCOMPARE(generate("a", "18446744073709551615"), 0);
        QCOMPARE(generate("b", "18446744073709551615"), 0);
        QCOMPARE(generate("c", "7"), 0);
        // The kind "programs" makes a folder of files, while the others make one file under the
        // name given.
        if (kind == "programs") {
            QCOMPARE(presets(dir.filePath("a")).size(), 3);
            QCOMPARE(presets(dir.filePath("a")), presets(dir.filePath("b")));
            QVERIFY(presets(dir.filePath("a")) != presets(dir.filePath("c")));
        } else {
            // Two files that could not be read might compare as equal, so the content is first
            // shown to be there.
            QVERIFY(!readBytes(dir.filePath("a")).isEmpty());
            QCOMPARE(readBytes(dir.filePath("a")), readBytes(dir.filePath("b")));
            // Another seed must change the bytes, or a generator that ignored its seed would pass
            // the comparison above.
            QVERIFY(readBytes(dir.filePath("a")) != readBytes(dir.filePath("c")));
        }
    }

    void shardsWithParallelEqualTheWhole()
    {
        QTemporaryDir dir;
        // 23 is not a multiple of 4, so the shards cannot all be of one size: a program dropped or
        // made twice at an uneven boundary would show.
        const QStringList common{"generate", "--plugin", fakePath("regular"),
                                 "--kind",   "programs", "--count",
                                 "23",       "--seed",   "5",
                                 "--quiet"};
        QCOMPARE(kel(QStringList(common) << "--out" << dir.filePath("whole")).code, 0);
        QProcess parallel;
        // GNU parallel runs four commands at once and stops at the first that fails. It puts the
        // values after ":::" in the place of {}, which gives the shards 0/4, 1/4, 2/4 and 3/4.
        QStringList args{"-j4", "--halt", "now,fail=1", QStringLiteral(KEL_BINARY)};
        // Each shard renders and reads back one program at a time: the bytes do not depend on it.
        args << common << "--jobs"
             << "1"
             << "--out" << dir.filePath("split") << "--shard"
             << "{}/4"
             << ":::"
             << "0"
             << "1"
             << "2"
             << "3";
        parallel.start("parallel", args);
        QVERIFY(parallel.waitForFinished(120000));
        QCOMPARE(parallel.exitCode(), 0);
        // The four shards write into one folder at the same time, and together must give the same
        // names and bytes as the single run.
        QCOMPARE(presets(dir.filePath("split")), presets(dir.filePath("whole")));
        QCOMPARE(presets(dir.filePath("whole")).size(), 23);
        int listed = 0;
        // Each shard closes a manifest of its own, with its number in the name, so they do not
        // overwrite one another. The entries must add up to the 23 files, and a manifest that is
        // missing adds none.
        for (int k = 0; k < 4; ++k)
            listed +=
                manifestFiles(
                    dir.filePath(QStringLiteral("split/Fake_Regular-manifest-%1-of-4.json").arg(k)))
                    .size();
        QCOMPARE(listed, 23);
    }

    void manifestHashesAndVerifyAgainstIt()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("p");
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "programs", "--count",
                      "4", "--out", out, "--prefix", "x"})
                     .code,
                 0);
        const QString manifest = QDir(out).filePath("x.manifest.json");
        const QJsonObject whole = jsonOf(readBytes(manifest));
        // No seed was asked for, so the run chose one. It has to be in the manifest, or the files
        // could not be made again.
        QVERIFY(!whole.value("seed").toString().isEmpty());
        // The hash ties the manifest to the exact library file, which a plug-in's name or
        // identifier alone would not do.
        QCOMPARE(whole.value("plugin").toObject().value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(readBytes(fakePath("regular")),
                                                              QCryptographicHash::Sha256)
                                         .toHex()));
        const QList<QJsonObject> files = manifestFiles(manifest);
        QCOMPARE(files.size(), 4);
        for (const QJsonObject& f : files) {
            const QByteArray bytes = readBytes(QDir(out).filePath(f.value("name").toString()));
            QCOMPARE(f.value("size").toInt(), bytes.size());
            QCOMPARE(f.value("sha256").toString(),
                     QString::fromLatin1(
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        }
        const QString first = QDir(out).filePath("x-0000001.fxp");
        QCOMPARE(kel({"verify", first, "--manifest", manifest}).code, 0);
        QByteArray bytes = readBytes(first);
        // Turns over the lowest bit of the last byte, which belongs to the last parameter's value.
        // The size stays the same and the file still reads as a preset, so the change has to be
        // found by content.
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        QVERIFY(writeBytes(first, bytes));
        const Run changed = kel({"verify", first, "--manifest", manifest, "--json"});
        // A file that was changed is "not verified" (6), not an input error (2), and the JSON
        // still comes out with the answer.
        QCOMPARE(changed.code, 6);
        QCOMPARE(jsonOf(changed.out).value("verified").toBool(), false);
    }

    void exitCodesWriteNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        const QString regular = fakePath("regular");
        // A correct beginning that the rows below extend. Each of them then goes wrong in one way,
        // so the exit code can be put down to it.
        const QStringList programs{"generate", "--plugin", regular, "--kind", "programs"};
        QTest::newRow("unknown option") << (QStringList(programs) << "--count"
                                                                  << "2"
                                                                  << "--colour")
                                        << 1;
        QTest::newRow("unknown command") << QStringList{"make"} << 1;
        QTest::newRow("bad kind") << QStringList{"generate", "--plugin", regular, "--kind", "x"}
                                  << 1;
        QTest::newRow("count zero") << (QStringList(programs) << "--count"
                                                              << "0")
                                    << 1;
        // One more than the largest count, which is 1,000,000.
        QTest::newRow("count too large") << (QStringList(programs) << "--count"
                                                                   << "1000001")
                                         << 1;
        QTest::newRow("count with program")
            << QStringList{"generate", "--plugin", regular, "--kind", "program", "--count", "2"}
            << 1;
        QTest::newRow("bank without count")
            << QStringList{"generate", "--plugin", regular, "--kind", "bank"} << 1;
        // This is 2^64, one past the largest seed. It must be refused, not wrapped round to 0.
        QTest::newRow("seed past 64 bits") << (QStringList(programs) << "--count"
                                                                     << "2"
                                                                     << "--seed"
                                                                     << "18446744073709551616")
                                           << 1;
        QTest::newRow("negative seed") << (QStringList(programs) << "--count"
                                                                 << "2"
                                                                 << "--seed"
                                                                 << "-1")
                                       << 1;
        // Shards count from 0, so with four of them 3/4 is the last and 4/4 is already outside.
        QTest::newRow("K not below N") << (QStringList(programs) << "--count"
                                                                 << "2"
                                                                 << "--shard"
                                                                 << "4/4")
                                       << 1;
        QTest::newRow("jobs out of range") << (QStringList(programs) << "--count"
                                                                     << "2"
                                                                     << "--jobs"
                                                                     << "0")
                                           << 1;
        QTest::newRow("bad prefix") << (QStringList(programs) << "--count"
                                                              << "2"
                                                              << "--prefix"
                                                              << "a b")
                                    << 1;
        // The number itself is a fair count, and it takes the plug-in to know that it is too high.
        // The fault is still in the command line, hence 1 and not 3.
        QTest::newRow("bank beyond the plug-in's programs")
            << QStringList{"generate", "--plugin", regular, "--kind", "bank", "--count", "17"} << 1;
        QTest::newRow("missing list")
            << QStringList{"generate", "--list", "/nonexistent.kel", "--entry",
                           "x",        "--kind", "program"}
            << 2;
        QTest::newRow("missing preset")
            << QStringList{"verify", "/nonexistent.fxp", "--plugin", regular} << 2;
        QTest::newRow("missing library")
            << QStringList{"generate", "--plugin", "/nonexistent.so", "--kind", "program"} << 3;
        // This library exists but has no function a host could call. For the caller that is the
        // same fault as a library that is missing.
        QTest::newRow("no entry point")
            << QStringList{"generate", "--plugin", fakePath("noentry"), "--kind", "program"} << 3;
    }

    void exitCodesWriteNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        // The output is named for "generate" alone, as the other rows would be refused for the
        // extra option and no longer for their own fault.
        if (arguments.first() == "generate")
            arguments << "--out" << out;
        const Run run = kel(arguments);
        QCOMPARE(run.code, code);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
        // The folder has to be quite empty: no preset, no manifest and no .partial left from a run
        // that was refused.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void listEntriesAndTheirFaults()
    {
        QTemporaryDir dir;
        const QString list = dir.filePath("l.kel");
        const QByteArray entry = "<vst name=\"R\" fx_id=\"FkRg\" fx_version=\"3\" nb_param=\"8\" "
                                 "chunk=\"false\" fx_path=\"" +
                                 fakePath("regular").toUtf8() + "\"/>";
        // The path leads to the regular fake, whose identifier is FkRg, but the entry claims
        // "Nope". The library loads well, so the mismatch has to be found by comparing the two.
        const QByteArray wrongId = "<vst name=\"W\" fx_id=\"Nope\" fx_version=\"3\" nb_param=\"8\" "
                                   "chunk=\"false\" fx_path=\"" +
                                   fakePath("regular").toUtf8() + "\"/>";
        // The entry R is written twice, which makes its name ambiguous without making the list
        // invalid.
        QVERIFY(writeBytes(list, "<?xml version=\"1.0\"?>\n<kel_vst_list>" + entry + entry +
                                     wrongId + "</kel_vst_list>\n"));
        const QStringList base{"generate", "--list", list, "--kind", "program", "--seed", "3"};
        const Run ok = kel(QStringList(base) << "--entry"
                                             << "R"
                                             << "--out" << dir.filePath("r"));
        QCOMPARE(ok.code, 0);
        QVERIFY(ok.err.contains("first")); // two entries of that name: a warning
        // The entry has no parameter rows, so it must draw as the plug-in does when named
        // directly. The same seed through both ways has to give the same bytes.
        QCOMPARE(readBytes(dir.filePath("r")), [&] {
            kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--seed", "3",
                 "--out", dir.filePath("direct")});
            return readBytes(dir.filePath("direct"));
        }());
        QCOMPARE(kel(QStringList(base) << "--entry"
                                       << "W"
                                       << "--out" << dir.filePath("w"))
                     .code,
                 3);
        // An unknown entry is a fault of the list (2). The wrong identifier above is one of the
        // plug-in (3).
        QCOMPARE(kel(QStringList(base) << "--entry"
                                       << "none"
                                       << "--out" << dir.filePath("n"))
                     .code,
                 2);
        // The list is replaced by one that breaks off inside a tag. The entry R was in it before,
        // so the failure comes from the XML alone.
        QVERIFY(writeBytes(list, "<kel_vst_list><vst"));
        QCOMPARE(kel(QStringList(base) << "--entry"
                                       << "R"
                                       << "--out" << dir.filePath("m"))
                     .code,
                 2);
        QVERIFY(!QFile::exists(dir.filePath("w")) && !QFile::exists(dir.filePath("n")) &&
                !QFile::exists(dir.filePath("m")));
    }

    void gateAndVerificationCodes()
    {
        QTemporaryDir dir;
        // The regular fake makes no sound: every draw is silent and stays bad.
        const Run gated =
            kel({"generate", "--plugin", fakePath("regular"), "--kind", "programs", "--count", "2",
                 "--seed", "1", "--gate", "--out", dir.filePath("g"), "--json"});
        QCOMPARE(gated.code, 5);
        // Both programs are counted as bad in the JSON, which is still printed although the
        // command ends with 5.
        QCOMPARE(jsonOf(gated.out).value("bad").toInt(), 2);
        // The seed is a string in the JSON because many readers hold numbers as doubles, which are
        // exact to 2^53 and would change a large 64-bit seed.
        QCOMPARE(jsonOf(gated.out).value("seed").toString(), QStringLiteral("1"));
        // A gated run's manifest gives every verdict the program's features.
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "programs", "--count",
                      "3", "--seed", "3", "--gate", "--out", dir.filePath("s")})
                     .code,
                 0);
        const QList<QJsonObject> files = manifestFiles(dir.filePath("s/Fake_Synth.manifest.json"));
        QCOMPARE(files.size(), 3);
        for (const QJsonObject& file : files) {
            const QJsonObject verdict = file.value("verdicts").toArray().at(0).toObject();
            QCOMPARE(verdict.value("verdict").toString(), QStringLiteral("ok"));
            // A missing object or field reads as 0 and fails the bound, so this also shows that
            // the features were written at all.
            QVERIFY(verdict.value("features").toObject().value("f0_hz").toDouble() >= 220.0);
        }

        // Kept as one list, so that the three runs below differ just in the option that says what
        // to do with a bank that does not read back.
        const QStringList current{"generate",
                                  "--plugin",
                                  fakePath("chunk_current"),
                                  "--kind",
                                  "bank",
                                  "--count",
                                  "3",
                                  "--seed",
                                  "1",
                                  "--out",
                                  dir.filePath("c.fxb")};
        QCOMPARE(kel(current).code, 6);
        // By default a file that failed its check does not stay under its name.
        QVERIFY(!QFile::exists(dir.filePath("c.fxb")));
        // Keeping the file does not turn the run into a success: the code stays 6 and the bank is
        // there to be looked at.
        QCOMPARE(kel(QStringList(current) << "--keep-unverified").code, 6);
        QVERIFY(QFile::exists(dir.filePath("c.fxb")));
        // Unchecked, such a bank holds one program: the run says that it could.
        const Run unchecked = kel(QStringList(current) << "--no-verify");
        // With no check made there is no failure to report, so the doubt is told on standard error
        // and the code is 0.
        QCOMPARE(unchecked.code, 0);
        QVERIFY2(unchecked.err.contains("c.fxb: not verified: a chunk bank holds what the plug-in "
                                        "puts in its chunk"),
                 unchecked.err.constData());
    }

    // Each outcome of the gate has its line on standard error: programs that stayed bad are
    // written only when asked, and a plug-in whose programs all sound the same is told so.
    void gateOutcomesAreTold()
    {
        QTemporaryDir dir;
        const QStringList silent{"generate", "--plugin", fakePath("regular"),
                                 "--kind",   "programs", "--count",
                                 "2",        "--seed",   "1",
                                 "--gate",   "--quiet"};
        // The run is given --quiet, and the line on the outcome must come through all the same: it
        // explains the exit code.
        const Run dropped = kel(QStringList(silent) << "--out" << dir.filePath("d"));
        QCOMPARE(dropped.code, 5);
        QVERIFY2(dropped.err.contains("kel: 2 of 2 programs stayed bad after 5 redraws (2 silent); "
                                      "their files are not written (--keep-bad writes them)\n"),
                 dropped.err.constData());
        // Manifests are not counted by presets(), so this speaks of the preset files alone.
        QCOMPARE(presets(dir.filePath("d")).size(), 0);
        const Run kept = kel(QStringList(silent) << "--keep-bad"
                                                 << "--out" << dir.filePath("k"));
        // The files are written this time, but the programs are as bad as before, so the code does
        // not change.
        QCOMPARE(kept.code, 5);
        QCOMPARE(presets(dir.filePath("k")).size(), 2);
        // Without --gate no program is judged, so there is nothing bad to keep and the option is
        // refused as a usage error.
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--out",
                      dir.filePath("x.fxp"), "--keep-bad"})
                     .code,
                 1);

        // p4 on: one fixed sound whatever the other rows; the rest can neither crash nor hang.
        QByteArray rows;
        for (int i = 0; i < 8; ++i) {
            // p1 to p4 are constant, the first three at 0 and p4 at 1. The other four rows are
            // drawn anew for each program, so the presets may differ while the sound stays the
            // same.
            const bool fixed = i >= 1 && i <= 4;
            rows += QStringLiteral("<param index=\"%1\" name=\"p%1\" mode=\"%2\" min=\"0\" "
                                   "max=\"1\" mid=\"0.5\" dev=\"0.1\" val=\"%3\"/>")
                        .arg(i)
                        .arg(fixed ? "constant" : "uniform")
                        .arg(i == 4 ? 1 : 0)
                        .toUtf8();
        }
        const QString list = dir.filePath("same.kel");
        QVERIFY(writeBytes(list, "<kel_vst_list><vst name=\"S\" fx_id=\"FkSy\" fx_version=\"1\" "
                                 "nb_param=\"8\" chunk=\"false\" fx_path=\"" +
                                     fakePath("synth").toUtf8() + "\">" + rows +
                                     "</vst></kel_vst_list>"));
        // Previews render eight programs a batch: the ninth is compared with the first too.
        const Run same = kel({"generate", "--list", list, "--entry", "S", "--kind", "programs",
                              "--count", "12", "--seed", "2", "--gate", "--quiet", "--json",
                              "--previews", dir.filePath("sw"), "--out", dir.filePath("s")});
        // Programs that all sound alike end the run with the gate's code, though none of them is
        // silent or broken.
        QCOMPARE(same.code, 5);
        QVERIFY2(same.err.contains("kel: All 12 programs sound the same: this plug-in's "
                                   "parameters do not change its sound\n"),
                 same.err.constData());
        // The first program is the one the others are compared with, so 12 alike make 11
        // duplicates and not 12.
        QCOMPARE(jsonOf(same.out).value("duplicates").toInt(), 11);
        // Unlike the silent programs above, duplicates are written without --keep-bad, and their
        // previews with them.
        QCOMPARE(presets(dir.filePath("s")).size(), 12);
        QCOMPARE(QDir(dir.filePath("sw")).entryList({"*.wav"}, QDir::Files).size(), 12);
    }

    // A stopped gated run keeps the previews of the files it wrote, and only those.
    void stoppedRunLeavesNoStrayPreviews()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("p");
        const QString previews = dir.filePath("w");
        QProcess process;
        process.start(QStringLiteral(KEL_BINARY),
                      {"generate", "--plugin", fakePath("synth"), "--kind", "programs", "--count",
                       "100000", "--gate", "--keep-bad", "--previews", previews, "--quiet",
                       "--prefix", "s", "--out", out});
        QVERIFY(process.waitForStarted());
        // Waits until files are really coming out, so the signal lands in the middle of the work.
        // 100,000 programs are far more than are made by then.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out).entryList({"*.fxp"}, QDir::Files).size() > 10, 60000);
        // Sends SIGTERM, number 15, which gives the exit code 128 + 15 = 143 below.
        process.terminate();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 143);
        QStringList written = QDir(out).entryList({"*.fxp"}, QDir::Files);
        // The endings are taken off so that a preset and its preview can be matched by name:
        // s-0000001.fxp belongs to s-0000001.wav.
        written.replaceInStrings(".fxp", "");
        QStringList heard = QDir(previews).entryList({"*.wav"}, QDir::Files);
        heard.replaceInStrings(".wav", "");
        // A crash or a hang leaves no render to keep: every preview's file is written.
        for (const QString& stem : std::as_const(heard))
            QVERIFY2(written.contains(stem), qPrintable(stem));
        // Without this bound a run that threw away its previews would pass the loop above, which
        // has nothing to check in an empty list. Half leaves room for programs that crash or hang
        // and so have no preview.
        QVERIFY(heard.size() >= written.size() / 2);
    }

    void renderAndVerifyAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("s.fxb");
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "bank", "--count", "3",
                      "--seed", "4", "--out", file})
                     .code,
                 0);
        const Run render = kel({"render", file, "--plugin", fakePath("synth"), "--json", "--wav",
                                dir.filePath("wav")});
        QCOMPARE(render.code, 0);
        const QJsonArray programs = jsonOf(render.out).value("programs").toArray();
        QCOMPARE(programs.size(), 3);
        for (const char* field : {"index", "name", "verdict", "flags", "peak_dbfs", "rms_dbfs"})
            QVERIFY(programs.at(0).toObject().contains(field));
        // What each sounding program sounds like, units in the names.
        for (const QJsonValue& program : programs) {
            const QJsonObject features = program.toObject().value("features").toObject();
            // A program that is silent or has crashed may have no features to speak of, so just
            // those judged "ok" are held to the bounds.
            if (program.toObject().value("verdict").toString() != "ok")
                continue;
            QVERIFY(features.value("centroid_hz").toDouble() > 100.0);
            QVERIFY(features.value("loudness_lufs").isDouble());
            // The array holds one mean for each of 13 coefficients. A missing field would read as
            // an empty array and fail.
            QCOMPARE(features.value("mfcc_mean").toArray().size(), 13);
        }
        // One sound file for each of the bank's three programs, whatever their verdicts.
        QCOMPARE(QDir(dir.filePath("wav")).entryList(QDir::Files).size(), 3);
        const Run verify = kel({"verify", file, "--plugin", fakePath("synth"), "--json"});
        QCOMPARE(verify.code, 0);
        QCOMPARE(jsonOf(verify.out).value("verified").toBool(), true);
        QCOMPARE(jsonOf(verify.out).value("programs").toArray().size(), 3);
        // The synth keeps its eight parameters as set, so the comparison leaves none out. A lower
        // number would mean that "verified" says less than it seems to.
        QCOMPARE(jsonOf(verify.out).value("checked_parameters").toInt(), 8);
        QCOMPARE(jsonOf(verify.out).value("unchecked_parameters").toInt(), 0);
    }

    void forgedAnswersAreNotBelieved()
    {
        // The plug-in writes "verified" frames to every descriptor it finds and keeps no value
        // of its last parameter: neither generate nor verify reports its file as verified.
        QTemporaryDir dir;
        const QString file = dir.filePath("f.fxp");
        const Run generate = kel({"generate", "--plugin", fakePath("synth_forger"), "--kind",
                                  "program", "--seed", "4", "--out", file});
        // Two ends are right, depending on whether the false frames are noticed: the worker's
        // channel is found disturbed (3), or the honest answer arrives and the lost parameter
        // shows (6). Success is the one that may not happen.
        QVERIFY2(generate.code == 6 || generate.code == 3, generate.err.constData());
        QVERIFY2(generate.code == 6 || generate.err.contains("wrote into the worker's channel"),
                 generate.err.constData());
        // Generating without the check is what leaves a file behind for "verify" to be tried on.
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth_forger"), "--kind", "program",
                      "--seed", "4", "--no-verify", "--out", file})
                     .code,
                 0);
        const Run verify = kel({"verify", file, "--plugin", fakePath("synth_forger"), "--json"});
        QVERIFY2(verify.code == 6 || verify.code == 3, verify.err.constData());
        // Either the JSON says false or, after a failure, there is no such field. Both read as
        // false here.
        QVERIFY(!jsonOf(verify.out).value("verified").toBool());
    }

    void nothingComparedIsNotVerified()
    {
        // A plug-in that ignores every value set keeps none of a file's values: not verified.
        QTemporaryDir dir;
        const QString file = dir.filePath("d.fxp");
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth_deaf"), "--kind", "program", "--seed",
                      "4", "--no-verify", "--out", file})
                     .code,
                 0);
        const Run json = kel({"verify", file, "--plugin", fakePath("synth_deaf"), "--json"});
        // With nothing compared there is also no difference found. That must not be taken for
        // agreement, so the command fails.
        QCOMPARE(json.code, 6);
        QCOMPARE(jsonOf(json.out).value("verified").toBool(), false);
        QCOMPARE(jsonOf(json.out).value("checked_parameters").toInt(), 0);
        // The eight parameters are reported as left out, which tells the reader why the file is
        // not verified.
        QCOMPARE(jsonOf(json.out).value("unchecked_parameters").toInt(), 8);
        const Run text = kel({"verify", file, "--plugin", fakePath("synth_deaf")});
        QCOMPARE(text.code, 6);
        // The text output has to give the same two counts, as a user without --json would
        // otherwise see no reason.
        QVERIFY2(text.out.contains("parameters compared: 0, left out: 8"), qPrintable(text.out));
    }

    // Plays the host itself: the file is read at fixed offsets and set into the plug-in by direct
    // calls. A mistake shared by kel's own writer and reader could not hide here.
    void aFileLoadsInAHost()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("one.fxp");
        QCOMPARE(
            kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--out", file})
                .code,
            0);
        const QByteArray bytes = readBytes(file);
        // The parameter count stands at byte 24 and the values begin at byte 56, four bytes each.
        // Eight parameters make 56 + 32 = 88 bytes, with nothing after them.
        const int count = qFromBigEndian<qint32>(bytes.constData() + 24);
        QCOMPARE(bytes.size(), 56 + 4 * count);

        void* library = dlopen(fakePath("regular").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY(library);
        void* symbol = dlsym(library, "VSTPluginMain");
        // Older plug-ins export their entry under the name "main", so that is tried when the newer
        // name is not there.
        auto entry = reinterpret_cast<PluginEntryProc>(symbol ? symbol : dlsym(library, "main"));
        QVERIFY(entry);
        AEffect* effect = entry(silentHost);
        // The magic number is looked at before any other field, since a wrong one means that the
        // pointer does not lead to an effect at all.
        QVERIFY(effect && effect->magic == kEffectMagic);
        QCOMPARE(effect->numParams, count);
        // The plug-in is opened before its parameters are touched and closed before the library is
        // unloaded, as its code is gone after dlclose().
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        for (int i = 0; i < count; ++i) {
            const float value = floatAt(bytes, 56 + 4 * i);
            QVERIFY2(value >= 0.0f && value <= 1.0f, "outside the uniform recipe's bounds");
            effect->setParameter(effect, i, value);
            // Compared exactly, without a tolerance: the value goes in and comes out as the same
            // float.
            QCOMPARE(effect->getParameter(effect, i), value);
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        dlclose(library);
    }

    void verifyChecksTheFileIsForThePlugin()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("r.fxp");
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--seed",
                      "2", "--out", file})
                     .code,
                 0);
        // Both commands load a file into a plug-in, so both must refuse one made for another, and
        // name the file and the identifier found in it.
        for (const char* command : {"verify", "render"}) {
            const Run other = kel({command, file, "--plugin", fakePath("synth")});
            QCOMPARE(other.code, 2);
            QVERIFY2(other.err.contains("FkRg") && other.err.contains(file.toUtf8()), other.err);
            QVERIFY(other.out.isEmpty());
        }
        // The same identifier with another parameter count is not this plug-in's file either.
        QByteArray bytes = readBytes(file);
        QByteArray fewer = bytes;
        // The count drops by one, the last value is cut off and the size field at byte 4 is set to
        // the new length less its first 8 bytes. From 88 bytes this gives 84, and 76 in the field.
        // The file agrees with itself, so the plug-in's count alone can give it away.
        fewer.replace(24, 4, be32(bigEndian32(bytes, 24) - 1));
        fewer.chop(4);
        fewer.replace(4, 4, be32(fewer.size() - 8));
        QVERIFY(writeBytes(dir.filePath("fewer.fxp"), fewer));
        const Run counts =
            kel({"verify", dir.filePath("fewer.fxp"), "--plugin", fakePath("regular")});
        QCOMPARE(counts.code, 2);
        // The message has to speak of the parameters, since the identifier is the right one this
        // time.
        QVERIFY2(counts.err.contains("parameters"), counts.err);
    }

    void verifyAChunkFile()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("c");
        QCOMPARE(kel({"generate", "--plugin", fakePath("chunk_bank"), "--kind", "programs",
                      "--count", "3", "--seed", "8", "--out", out, "--prefix", "c"})
                     .code,
                 0);
        const QString file = QDir(out).filePath("c-0000002.fxp");
        // Without a manifest: what can be checked is that it loads and renders without fault.
        const Run alone = kel({"verify", file, "--plugin", fakePath("chunk_bank")});
        QCOMPARE(alone.code, 0);
        QVERIFY2(alone.out.contains("renders without fault"), alone.out);
        const Run aloneJson = kel({"verify", file, "--plugin", fakePath("chunk_bank"), "--json"});
        // A script must be able to tell this weaker check from a full comparison, though both end
        // with 0.
        QCOMPARE(jsonOf(aloneJson.out).value("checked").toString(), QStringLiteral("renders"));
        // With it: the seed and the recipe draw the values again and the read-back is compared.
        const Run listed =
            kel({"verify", file, "--manifest", QDir(out).filePath("c.manifest.json")});
        QCOMPARE(listed.code, 0);
        QVERIFY(listed.out.contains("verified"));
    }

    void verifyReportsWhatTheManifestRecordsUnverified()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("c.fxb");
        QCOMPARE(kel({"generate", "--plugin", fakePath("chunk_current"), "--kind", "bank",
                      "--count", "3", "--seed", "1", "--out", file, "--keep-unverified"})
                     .code,
                 6);
        // A single file's manifest is named after the file itself, with the ending added to the
        // whole name.
        const QString manifest = file + ".manifest.json";
        // A missing field would read as true and fail here, so the manifest must really say false.
        QCOMPARE(manifestFiles(manifest).constFirst().value("verified").toBool(true), false);
        const Run run = kel({"verify", file, "--manifest", manifest, "--json"});
        QCOMPARE(run.code, 6);
        QCOMPARE(jsonOf(run.out).value("verified").toBool(true), false);
        // Recorded as verified by hand, it still does not read back through the plug-in.
        QByteArray text = readBytes(manifest);
        // The replacement works on the text and relies on JSON written without spaces. A manifest
        // that already said true would be left as it is, which the check above rules out.
        text.replace("\"verified\":false", "\"verified\":true");
        QVERIFY(writeBytes(manifest, text));
        // The record is not simply repeated: the file is read back again, and what the plug-in
        // holds decides.
        QCOMPARE(kel({"verify", file, "--manifest", manifest}).code, 6);
    }

    void runsSharingAFolderKeepTheirManifests()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("shared");
        // The prefix names both the files and the manifest, so two runs with different ones can
        // share a folder without touching each other's.
        const auto run = [&](const QString& prefix, const QString& count) {
            return kel({"generate", "--plugin", fakePath("regular"), "--kind", "programs",
                        "--count", count, "--prefix", prefix, "--out", out, "--quiet"});
        };
        QCOMPARE(run("p1", "3").code, 0);
        QCOMPARE(run("p2", "4").code, 0);
        QCOMPARE(namesListed(QDir(out).filePath("p1.manifest.json")).size(), 3);
        QCOMPARE(namesListed(QDir(out).filePath("p2.manifest.json")).size(), 4);
        // The same files again may replace their manifest; other files under it may not.
        QCOMPARE(run("p1", "3").code, 0);
        const QByteArray before = readBytes(QDir(out).filePath("p2.manifest.json"));
        // Two programs under the prefix p2 would leave the files 3 and 4 of the earlier run
        // without a manifest that lists them. The run is refused as one that cannot write its
        // output (4).
        const Run other = run("p2", "2");
        QCOMPARE(other.code, 4);
        QVERIFY2(other.err.contains("p2.manifest.json"), other.err);
        // The old manifest has to be the same to the byte, so the refusal comes before anything is
        // written over it.
        QCOMPARE(readBytes(QDir(out).filePath("p2.manifest.json")), before);
    }

    void manifestWriteFailureSaysWhy_data()
    {
        // The output's name is the last argument in both rows, because the test replaces that one
        // with a path in its own folder.
        QTest::addColumn<QStringList>("output");
        QTest::newRow("program") << QStringList{"--kind", "program", "--out", "p.fxp"};
        // An entry carries a hash of 64 characters, so forty of them take more than 2,560 bytes
        // and are sure to pass the limit of 1,000.
        QTest::newRow("programs") << QStringList{"--kind", "programs", "--count",
                                                 "40",     "--out",    "p"};
    }

    void manifestWriteFailureSaysWhy()
    {
        QFETCH(QStringList, output);
        QTemporaryDir dir;
        output.last() = dir.filePath(output.last());
        QProcess process;
        // Files past 1,000 bytes fail as on a full disk: the presets fit, the manifest does not.
        process.setChildProcessModifier([] {
            // This runs in the child between fork and exec, so the limit holds for kel and what it
            // starts but not for the test. The hard limit is lowered too, so kel cannot lift it
            // again without privileges.
            const rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across exec. Without this the write past the limit
            // would kill kel before it could give a reason.
            signal(SIGXFSZ, SIG_IGN);
        });
        process.start(
            QStringLiteral(KEL_BINARY),
            QStringList{"generate", "--plugin", fakePath("regular"), "--seed", "3", "--quiet"}
                << output);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 4);
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("manifest.json") && err.contains("File too large"), err);
        // The reason has to be kept from the moment of the failure. Asked for later, it could be
        // that of another call, or none.
        QVERIFY(!err.contains("Unknown error"));
    }

    void killedRunListsItsCompleteFiles()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("p");
        QProcess process;
        process.start(QStringLiteral(KEL_BINARY),
                      {"generate", "--plugin", fakePath("regular"), "--kind", "programs", "--count",
                       "1000000", "--no-verify", "--quiet", "--out", out, "--prefix", "k"});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out).entryList({"*.fxp"}, QDir::Files).size() > 20, 20000);
        // Sends SIGKILL, which leaves the command no chance to finish or tidy up. What the folder
        // then holds is what was written along the way.
        process.kill();
        QVERIFY(process.waitForFinished(20000));
        const QStringList fxp = QDir(out).entryList({"*.fxp"}, QDir::Files);
        // The manifest still has its .partial name, as the run did not get to close it.
        const QStringList listed = namesListed(QDir(out).filePath("k.manifest.json.partial"));
        // Each file is listed once it is whole: at most the one being saved is not yet.
        QVERIFY2(listed.size() >= fxp.size() - 1 && listed.size() <= fxp.size(),
                 qPrintable(QStringLiteral("%1 listed of %2").arg(listed.size()).arg(fxp.size())));
        // The other direction: a name in the list must have its file, so a reader can work through
        // the list without meeting gaps.
        for (const QString& name : listed)
            QVERIFY(fxp.contains(name));
    }

    void specialFilesAreRefused_data()
    {
        // SPECIAL marks the place in each command where the test puts the file to be refused.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("info") << QStringList{"info", "SPECIAL"};
        QTest::newRow("verify") << QStringList{"verify", "SPECIAL", "--plugin",
                                               fakePath("regular")};
        // The preset named here need not exist: the complaint expected is the one about the
        // manifest.
        QTest::newRow("manifest") << QStringList{"verify", "/tmp/x.fxp", "--manifest", "SPECIAL"};
        QTest::newRow("render") << QStringList{"render", "SPECIAL", "--plugin",
                                               fakePath("regular")};
        QTest::newRow("list") << QStringList{"generate", "--list", "SPECIAL",
                                             "--entry",  "x",      "--kind",
                                             "program",  "--out",  "/tmp/never-written.fxp"};
    }

    // A FIFO nobody writes and an endless device: refused at once, naming the file.
    void specialFilesAreRefused()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        const QString fifo = dir.filePath("special");
        // Opening a FIFO to read waits for a writer, and reading /dev/zero has no end. A command
        // that opened them as plain files would hang instead of failing.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& special : {fifo, QStringLiteral("/dev/zero")}) {
            QStringList withFile = arguments;
            // The replacement is made in a copy, so the marker is still in the arguments for the
            // second file.
            withFile.replace(withFile.indexOf("SPECIAL"), special);
            const Run run = kel(withFile);
            QCOMPARE(run.code, 2);
            QVERIFY2(run.err.contains(special.toUtf8() + ": not a regular file"), run.err);
        }
    }

    void signalsStopEveryCommand_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void signalsStopEveryCommand()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        // Blocked in writing to standard output that nobody reads, in the middle of a batch.
        const QString fifo = dir.filePath("out.fifo");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Opened for both directions, the FIFO does not wait for a partner on Linux. The test then
        // counts as a reader, so kel can open its end and write until the pipe is full, without an
        // error for a missing reader.
        const int holder = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        QVERIFY(holder >= 0);
        QProcess blocked;
        blocked.setStandardOutputFile(fifo);
        blocked.start(QStringLiteral(KEL_BINARY),
                      {"generate", "--plugin", fakePath("regular"), "--kind", "programs", "--count",
                       "1000000", "--no-verify", "--quiet", "--json", "--out", dir.filePath("p"),
                       "--prefix", "b"});
        QVERIFY(blocked.waitForStarted());
        // The pipe holds 64 KB: once the files stop growing, the command is blocked in a write.
        qsizetype files = -1;
        // Counts how often in a row the number of files is the same. Four equal looks, 200 ms
        // apart, mean about 0.8 seconds without a new file. The loop gives up after 150 looks, or
        // 30 seconds.
        for (int i = 0, still = 0; i < 150 && still < 4; ++i) {
            QTest::qWait(200);
            const qsizetype now = QDir(dir.filePath("p")).entryList({"*.fxp"}, QDir::Files).size();
            // A folder that is still empty does not count as standing still, or a slow start would
            // be taken for a blocked write.
            still = now > 0 && now == files ? still + 1 : 0;
            files = now;
        }
        // A process that has ended has the number 0 here, and kill() with 0 would signal the
        // test's own process group.
        QVERIFY(blocked.processId() > 0);
        ::kill(pid_t(blocked.processId()), signal);
        QVERIFY(blocked.waitForFinished(10000));
        ::close(holder);
        // 130 for SIGINT and 143 for SIGTERM: the signal has to end the command even from inside
        // the blocked write.
        QCOMPARE(blocked.exitCode(), 128 + signal);
        // The manifest was still closed on the way out, and says that the run is not complete. A
        // missing one would read as true and fail.
        QCOMPARE(
            jsonOf(readBytes(dir.filePath("p/b.manifest.json"))).value("complete").toBool(true),
            false);

        // Every command stops its worker when it stops: here a worker that never answers.
        const QString stalled = dir.filePath("stalled-worker");
        // With exec the sleep takes the place of the shell, so the worker stays one process and
        // there is no child of its own left to outlive it.
        QVERIFY(writeBytes(stalled, "#!/bin/sh\nexec sleep 600\n"));
        QVERIFY(QFile::setPermissions(stalled, QFile::ReadOwner | QFile::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KEL_WORKER", stalled);
        const QString preset = dir.filePath("r.fxp");
        // Made with the real worker, as the stalled one is put into the environment of the
        // commands below and not into the test's own.
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program",
                      "--no-verify", "--out", preset, "--quiet"})
                     .code,
                 0);
        for (const QStringList& arguments :
             {QStringList{"render", preset, "--plugin", fakePath("regular")},
              QStringList{"verify", preset, "--plugin", fakePath("regular")},
              QStringList{"info", fakePath("regular")}}) {
            QProcess command;
            command.setProcessEnvironment(environment);
            command.start(QStringLiteral(KEL_BINARY), arguments);
            QVERIFY(command.waitForStarted());
            QList<qint64> workers;
            // The signal waits until the worker exists. Sent earlier, it would end a command that
            // has nothing to stop, and the test would show nothing. The list is filled inside the
            // condition, so it holds the workers of the last look.
            QTRY_VERIFY_WITH_TIMEOUT(!(workers = childrenOf(command.processId())).isEmpty(), 10000);
            QVERIFY(command.processId() > 0);
            ::kill(pid_t(command.processId()), signal);
            QVERIFY(command.waitForFinished(10000));
            QCOMPARE(command.exitCode(), 128 + signal);
            // Gives the workers a little time: the command may be gone a moment before they are.
            for (qint64 worker : workers)
                QTRY_VERIFY_WITH_TIMEOUT(!alive(worker), 5000);
        }
    }

    void smallMends()
    {
        QTemporaryDir dir;
        // The usage comes from the parsers and names the subcommand.
        const Run help = kel({"verify", "--help"});
        QCOMPARE(help.code, 0);
        QVERIFY2(help.out.startsWith("Usage: kel verify [options] FILE"), help.out);
        QVERIFY(kel({"--help"}).out.contains("kel render [options] FILE"));

        // A version is an integer.
        const QString file = dir.filePath("v.fxp");
        QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--seed",
                      "2", "--out", file})
                     .code,
                 0);
        QByteArray bytes = readBytes(file);
        // The version stands at byte 20. Seven digits are enough to show a loss when the number
        // goes through a floating-point format on its way to the output.
        bytes.replace(20, 4, be32(1234567));
        QVERIFY(writeBytes(file, bytes));
        QVERIFY2(kel({"info", file}).out.contains("version: 1234567\n"), kel({"info", file}).out);

        // A result that cannot be written is no success.
        QProcess full;
        // On Linux a write to /dev/full fails as on a full disk, while opening it succeeds. The
        // failure therefore shows when the output is written or flushed.
        full.setStandardOutputFile("/dev/full");
        full.start(QStringLiteral(KEL_BINARY), {"info", file});
        QVERIFY(full.waitForFinished(20000));
        // The facts were found, but the reader did not get them, so the code is that of output
        // that cannot be written.
        QCOMPARE(full.exitCode(), 4);
        QVERIFY(full.readAllStandardError().contains("write error"));
    }

    void stoppedRunKeepsItsManifestTrue()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("p");
        QProcess process;
        process.start(QStringLiteral(KEL_BINARY),
                      {"generate", "--plugin", fakePath("regular"), "--kind", "programs", "--count",
                       "1000000", "--no-verify", "--quiet", "--out", out});
        QVERIFY(process.waitForStarted());
        // More than twenty files show that the run is well under way before it is stopped.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out).entryList({"*.fxp"}, QDir::Files).size() > 20, 20000);
        // Unlike SIGKILL, this signal can be handled: the run gets to close its manifest under the
        // final name, so the count below has no room for a file too many.
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 143);
        const QStringList left = QDir(out).entryList(QDir::Files);
        const QStringList fxp = QDir(out).entryList({"*.fxp"}, QDir::Files);
        // The names are compared by number: the presets and one file more. A .partial or a
        // half-saved preset under another name would make it two.
        QCOMPARE(left.size(), fxp.size() + 1); // the manifest, and no temporary file
        const QJsonObject manifest =
            jsonOf(readBytes(QDir(out).filePath("Fake_Regular.manifest.json")));
        QCOMPARE(manifest.value("complete").toBool(true), false);
        // The match is exact here, where a killed run may have one file that is not listed yet.
        QCOMPARE(manifest.value("files").toArray().size(), fxp.size());
    }
};

// The tests start programs and read files, so an application without a display is enough to run
// them.
QTEST_GUILESS_MAIN(TestKel)
#include "tst_kel.moc"
