// The kel command line, run as a user runs it: the real binary in a QProcess, real files in a
// temporary folder, the fake plug-ins through the real render worker.

#include "fixtures.h"
#include "kelconfig.h"
#include "vst2abi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <dlfcn.h>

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
    if (!process.waitForFinished(120000))
        return run;
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QJsonObject jsonOf(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Every file of a folder with its bytes, manifests apart.
QMap<QString, QByteArray> presets(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (!name.startsWith(QLatin1String("manifest")))
            files.insert(name, readBytes(QDir(folder).filePath(name)));
    }
    return files;
}

QList<QJsonObject> manifestFiles(const QString& path)
{
    QList<QJsonObject> files;
    for (const QJsonValue& v : jsonOf(readBytes(path)).value(QLatin1String("files")).toArray())
        files.append(v.toObject());
    return files;
}

float floatAt(const QByteArray& bytes, int offset)
{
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

class TestKel : public QObject
{
    Q_OBJECT

private slots:
    void versionAndHelp()
    {
        const Run version = kel({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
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
        const auto generate = [&](const QString& name, const QString& seed) {
            QStringList args{"generate", "--plugin", fakePath(variant),  "--kind", kind, "--seed",
                             seed,       "--out",    dir.filePath(name), "--quiet"};
            if (kind != "program")
                args << "--count"
                     << "3";
            const Run run = kel(args);
            if (run.code != 0)
                qWarning("%s", run.err.constData());
            return run.code;
        };
        QCOMPARE(generate("a", "18446744073709551615"), 0);
        QCOMPARE(generate("b", "18446744073709551615"), 0);
        QCOMPARE(generate("c", "7"), 0);
        if (kind == "programs") {
            QCOMPARE(presets(dir.filePath("a")).size(), 3);
            QCOMPARE(presets(dir.filePath("a")), presets(dir.filePath("b")));
            QVERIFY(presets(dir.filePath("a")) != presets(dir.filePath("c")));
        } else {
            QVERIFY(!readBytes(dir.filePath("a")).isEmpty());
            QCOMPARE(readBytes(dir.filePath("a")), readBytes(dir.filePath("b")));
            QVERIFY(readBytes(dir.filePath("a")) != readBytes(dir.filePath("c")));
        }
    }

    void shardsWithParallelEqualTheWhole()
    {
        QTemporaryDir dir;
        const QStringList common{"generate", "--plugin", fakePath("regular"),
                                 "--kind",   "programs", "--count",
                                 "23",       "--seed",   "5",
                                 "--quiet"};
        QCOMPARE(kel(QStringList(common) << "--out" << dir.filePath("whole")).code, 0);
        QProcess parallel;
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
        QCOMPARE(presets(dir.filePath("split")), presets(dir.filePath("whole")));
        QCOMPARE(presets(dir.filePath("whole")).size(), 23);
        int listed = 0;
        for (int k = 0; k < 4; ++k)
            listed +=
                manifestFiles(dir.filePath(QStringLiteral("split/manifest-%1-of-4.json").arg(k)))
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
        const QString manifest = QDir(out).filePath("manifest.json");
        const QJsonObject whole = jsonOf(readBytes(manifest));
        QVERIFY(!whole.value("seed").toString().isEmpty());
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
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ 1);
        QVERIFY(writeBytes(first, bytes));
        const Run changed = kel({"verify", first, "--manifest", manifest, "--json"});
        QCOMPARE(changed.code, 6);
        QCOMPARE(jsonOf(changed.out).value("verified").toBool(), false);
    }

    void exitCodesWriteNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        const QString regular = fakePath("regular");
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
        QTest::newRow("count too large") << (QStringList(programs) << "--count"
                                                                   << "1000001")
                                         << 1;
        QTest::newRow("count with program")
            << QStringList{"generate", "--plugin", regular, "--kind", "program", "--count", "2"}
            << 1;
        QTest::newRow("bank without count")
            << QStringList{"generate", "--plugin", regular, "--kind", "bank"} << 1;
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
        QTest::newRow("no entry point")
            << QStringList{"generate", "--plugin", fakePath("noentry"), "--kind", "program"} << 3;
    }

    void exitCodesWriteNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        if (arguments.first() == "generate")
            arguments << "--out" << out;
        const Run run = kel(arguments);
        QCOMPARE(run.code, code);
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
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
        const QByteArray wrongId = "<vst name=\"W\" fx_id=\"Nope\" fx_version=\"3\" nb_param=\"8\" "
                                   "chunk=\"false\" fx_path=\"" +
                                   fakePath("regular").toUtf8() + "\"/>";
        QVERIFY(writeBytes(list, "<?xml version=\"1.0\"?>\n<kel_vst_list>" + entry + entry +
                                     wrongId + "</kel_vst_list>\n"));
        const QStringList base{"generate", "--list", list, "--kind", "program", "--seed", "3"};
        const Run ok = kel(QStringList(base) << "--entry"
                                             << "R"
                                             << "--out" << dir.filePath("r"));
        QCOMPARE(ok.code, 0);
        QVERIFY(ok.err.contains("first")); // two entries of that name: a warning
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
        QCOMPARE(kel(QStringList(base) << "--entry"
                                       << "none"
                                       << "--out" << dir.filePath("n"))
                     .code,
                 2);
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
        QCOMPARE(jsonOf(gated.out).value("bad").toInt(), 2);
        QCOMPARE(jsonOf(gated.out).value("seed").toString(), QStringLiteral("1"));
        // A gated run's manifest gives every verdict the program's features.
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "programs", "--count",
                      "3", "--seed", "2", "--gate", "--out", dir.filePath("s")})
                     .code,
                 0);
        const QList<QJsonObject> files = manifestFiles(dir.filePath("s/manifest.json"));
        QCOMPARE(files.size(), 3);
        for (const QJsonObject& file : files) {
            const QJsonObject verdict = file.value("verdicts").toArray().at(0).toObject();
            QCOMPARE(verdict.value("verdict").toString(), QStringLiteral("ok"));
            QVERIFY(verdict.value("features").toObject().value("f0_hz").toDouble() >= 220.0);
        }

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
        QVERIFY(!QFile::exists(dir.filePath("c.fxb")));
        QCOMPARE(kel(QStringList(current) << "--keep-unverified").code, 6);
        QVERIFY(QFile::exists(dir.filePath("c.fxb")));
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
            if (program.toObject().value("verdict").toString() != "ok")
                continue;
            QVERIFY(features.value("centroid_hz").toDouble() > 100.0);
            QVERIFY(features.value("loudness_lufs").isDouble());
            QCOMPARE(features.value("mfcc_mean").toArray().size(), 13);
        }
        QCOMPARE(QDir(dir.filePath("wav")).entryList(QDir::Files).size(), 3);
        const Run verify = kel({"verify", file, "--plugin", fakePath("synth"), "--json"});
        QCOMPARE(verify.code, 0);
        QCOMPARE(jsonOf(verify.out).value("verified").toBool(), true);
        QCOMPARE(jsonOf(verify.out).value("programs").toArray().size(), 3);
    }

    void aFileLoadsInAHost()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("one.fxp");
        QCOMPARE(
            kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--out", file})
                .code,
            0);
        const QByteArray bytes = readBytes(file);
        const int count = qFromBigEndian<qint32>(bytes.constData() + 24);
        QCOMPARE(bytes.size(), 56 + 4 * count);

        void* library = dlopen(fakePath("regular").toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY(library);
        void* symbol = dlsym(library, "VSTPluginMain");
        auto entry = reinterpret_cast<PluginEntryProc>(symbol ? symbol : dlsym(library, "main"));
        QVERIFY(entry);
        AEffect* effect = entry(silentHost);
        QVERIFY(effect && effect->magic == kEffectMagic);
        QCOMPARE(effect->numParams, count);
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        for (int i = 0; i < count; ++i) {
            const float value = floatAt(bytes, 56 + 4 * i);
            QVERIFY2(value >= 0.0f && value <= 1.0f, "outside the uniform recipe's bounds");
            effect->setParameter(effect, i, value);
            QCOMPARE(effect->getParameter(effect, i), value);
        }
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        dlclose(library);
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
        QTRY_VERIFY_WITH_TIMEOUT(QDir(out).entryList({"*.fxp"}, QDir::Files).size() > 20, 20000);
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 143);
        const QStringList left = QDir(out).entryList(QDir::Files);
        const QStringList fxp = QDir(out).entryList({"*.fxp"}, QDir::Files);
        QCOMPARE(left.size(), fxp.size() + 1); // the manifest, and no temporary file
        const QJsonObject manifest = jsonOf(readBytes(QDir(out).filePath("manifest.json")));
        QCOMPARE(manifest.value("complete").toBool(true), false);
        QCOMPARE(manifest.value("files").toArray().size(), fxp.size());
    }
};

QTEST_GUILESS_MAIN(TestKel)
#include "tst_kel.moc"
