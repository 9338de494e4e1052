// kel learn and kel breed in this process, through kel's dispatch: the list entry written and
// read back by the next command, a breed from a learned entry keeping its constant rows, and the
// list writer's refusal of a list it would spoil. The worker is the real one.

#include "console.h"
#include "kelcli.h"
#include "kellistfile.h"
#include "presetcontent.h"

#include "fixtures.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Result
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Result kel(const QStringList& arguments)
{
    Result result;
    Console::capture(&result.out, &result.err);
    KelCli cli;
    result.code = cli.run(QStringList{QStringLiteral("kel")} + arguments);
    Console::capture(nullptr, nullptr);
    return result;
}

} // namespace

class TestLearnBreedCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("KEL_WORKER", KEL_WORKER_PATH); }

    // Learn a table from presets whose row 3 is always 0.5, then breed from the learned entry:
    // every child keeps that row, and the manifest names the list's table as its recipe.
    void learnedEntryFeedsABreed()
    {
        QTemporaryDir dir;
        const QString presets = dir.filePath("presets");
        QVERIFY(QDir().mkpath(presets));
        for (int i = 0; i < 12; ++i) {
            QList<float> values{0.1f * float(i % 10),
                                0.9f,
                                0.05f * float(i),
                                0.5f,
                                0.3f,
                                0.3f + 0.01f * float(i),
                                0.7f,
                                0.2f};
            QByteArray bytes = "CcnK" + be32(48 + 32) + "FxCk" + be32(1) + "FkSy" + be32(1) +
                               be32(8) + QByteArray(28, '\0');
            for (float v : values) {
                quint32 bits;
                std::memcpy(&bits, &v, sizeof bits);
                bytes += be32(qint32(bits));
            }
            QVERIFY(writeBytes(presets + QStringLiteral("/p%1.fxp").arg(i), bytes));
        }
        const QString list = dir.filePath("l.kel");
        const Result learned =
            kel({"learn", presets, "--plugin", fakePath("synth"), "--out", list});
        QVERIFY2(learned.code == 0, learned.err.constData());
        QVERIFY(learned.out.contains("\nLearned from 12 programs in 12 files\n"));
        const KelListContent content = parseKelList(readBytes(list));
        QCOMPARE(content.records.size(), 1);
        const QString entry = content.records.constFirst().name;
        QCOMPARE(content.records.constFirst().table.params.at(3).mode, qint32(Constant));

        // Learning again replaces the entry, it does not add a second.
        QCOMPARE(kel({"learn", presets, "--plugin", fakePath("synth"), "--out", list}).code, 0);
        QCOMPARE(parseKelList(readBytes(list)).records.size(), 1);

        const QString kids = dir.filePath("kids");
        const Result bred =
            kel({"breed", presets + "/p1.fxp", presets + "/p7.fxp", "--list", list, "--entry",
                 entry, "--count", "6", "--rate", "1", "--seed", "4", "--out", kids});
        QVERIFY2(bred.code == 0, bred.err.constData());
        const QStringList files = QDir(kids).entryList({"*.fxp"}, QDir::Files);
        QCOMPARE(files.size(), 6);
        for (const QString& name : files) {
            const PresetContent child = PresetContent::parse(readBytes(QDir(kids).filePath(name)));
            QCOMPARE(child.programs.value(0).values.value(3), 0.5f);
        }
    }

    void listWriterLeavesASpoiledListAlone()
    {
        QTemporaryDir dir;
        const QString presets = dir.filePath("presets");
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "programs", "--count",
                      "2", "--seed", "1", "--out", presets, "--quiet"})
                     .code,
                 0);
        // A "param" with a mode no reader knows: writing the list back would lose it.
        const QByteArray spoiled =
            "<?xml version=\"1.0\"?>\n<kel_vst_list><vst name=\"X\" fx_id=\"Xxxx\" "
            "fx_version=\"1\" nb_param=\"1\" chunk=\"false\" fx_path=\"/x.so\"><param index=\"0\" "
            "mode=\"wobbly\" min=\"0\" max=\"1\" mid=\"0.5\" dev=\"0.1\" val=\"0\"/></vst>"
            "</kel_vst_list>\n";
        const QString list = dir.filePath("l.kel");
        QVERIFY(writeBytes(list, spoiled));
        const Result run = kel({"learn", presets, "--plugin", fakePath("synth"), "--out", list});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("l.kel: holds elements that writing it would drop"),
                 run.err.constData());
        QCOMPARE(readBytes(list), spoiled);
    }
};

QTEST_GUILESS_MAIN(TestLearnBreedCommands)
#include "tst_learnbreedcommands.moc"
