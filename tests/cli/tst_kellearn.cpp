// kel learn, run as a user runs it: programs generated from a table with rows held constant come
// back as that table; files of other plug-ins and junk are passed over; faults exit as documented.

#include "fixtures.h"
#include "kelconfig.h"
#include "kellistfile.h"
#include "kelprocess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kKars = QStringLiteral("/usr/lib/vst/Kars-vst.so");

} // namespace

// Each slot builds its own presets and list in a temporary folder. The learning test goes the
// whole way round, from a table to generated files and back to a table.
class TestKelLearn : public QObject
{
    Q_OBJECT

private slots:
    // id, params and chunk go into the list entry that the presets are generated from, so they
    // must describe the library of the row. params also places the last held row and gives the
    // expected table size.
    void heldRowsComeBackConstant_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("params");
        QTest::addColumn<bool>("chunk");
        QTest::addColumn<QString>("kind");
        QTest::newRow("fake synth, program files")
            << fakePath("synth") << "FkSy" << 8 << false << "programs";
        QTest::newRow("fake chunk plug-in, chunk banks")
            << fakePath("chunk_bank") << "FkCb" << 8 << true << "bank";
        QTest::newRow("Kars, program files") << kKars << "DKrs" << 3 << false << "programs";
    }
    // Writes a list with two held rows, generates 30 programs from it, adds two unusable files and
    // learns the table back into the same list. The result is checked three ways: as JSON, in the
    // rewritten list file and as plain text output.
    void heldRowsComeBackConstant()
    {
        QFETCH(QString, library);
        QFETCH(QString, id);
        QFETCH(int, params);
        QFETCH(bool, chunk);
        QFETCH(QString, kind);
        if (!QFileInfo::exists(library))
            QSKIP("the plug-in is not installed");
        QTemporaryDir dir;
        const QString list = dir.filePath("l.kel");
        // Holds the first and the last row, so a table shifted by one would be noticed. With 8
        // parameters rows 1 to 6 stay free; with 3 only row 1 does.
        const QMap<int, float> held{{0, 0.25f}, {params - 1, 0.75f}};
        // A second entry whose library path does not exist. It must come through the rewrite of
        // the list although learning has no use for it.
        const QByteArray other = entryOf("Other", "Othr", 2, "/nowhere.so", false, {});
        QVERIFY(writeBytes(list, listOf(entryOf("E", id, params, library, chunk, held) + other)));
        const QString presets = dir.filePath("presets");
        // 30 programs: program files, or three banks of ten in a subfolder.
        if (kind == QLatin1String("programs")) {
            QCOMPARE(kel({"generate", "--list", list, "--entry", "E", "--kind", "programs",
                          "--count", "30", "--seed", "7", "--out", presets})
                         .code,
                     0);
        } else {
            QVERIFY(QDir().mkpath(presets + "/banks"));
            // Three seeds, 0 to 2, keep the banks from being copies of each other, and 3 x 10
            // programs match the 30 of the other branch. Lying in a subfolder, they are found only
            // if learn descends into it.
            for (int b = 0; b < 3; ++b)
                QCOMPARE(kel({"generate", "--list", list, "--entry", "E", "--kind", "bank",
                              "--count", "10", "--seed", QString::number(b), "--out",
                              presets + QStringLiteral("/banks/b%1.fxb").arg(b)})
                             .code,
                         0);
        }
        // Both files have a preset suffix, so they are picked up and then turned down for
        // different reasons: the first has no preset header, the second starts like one but ends
        // after 8 bytes while its size field promises 400.
        QVERIFY(writeBytes(presets + "/junk.fxp", "not a preset"));
        QVERIFY(writeBytes(presets + "/cut.fxb", QByteArray("CcnK") + be32(400)));

        // The list is both source and destination here, so it has to be read before it is
        // replaced.
        const Run run =
            kel({"learn", presets, "--list", list, "--entry", "E", "--out", list, "--json"});
        QVERIFY2(run.code == 0, run.err.constData());
        const QJsonObject result = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(result.value("programs").toInt(), 30);
        QCOMPARE(result.value("passed_over").toArray().size(), 2);
        QVERIFY(run.err.contains("junk.fxp: passed over: not a preset file"));
        QVERIFY(run.err.contains("cut.fxb: passed over: truncated or damaged"));
        // Counts the files that were learned from; the two passed over are reported separately and
        // are not part of this number.
        const int files = kind == QLatin1String("programs") ? 30 : 3;
        QCOMPARE(
            result.value("summary").toString(),
            QStringLiteral("Learned from 30 programs in %1 files; 2 files passed over").arg(files));
        const QJsonArray table = result.value("table").toArray();
        QCOMPARE(table.size(), params);
        for (int i = 0; i < params; ++i) {
            const QJsonObject row = table.at(i).toObject();
            if (held.contains(i)) {
                QCOMPARE(row.value("mode").toString(), QStringLiteral("constant"));
                // The value travels through float storage and JSON text, so it is compared within
                // 1e-5 and not for equality.
                QVERIFY(qAbs(row.value("val").toDouble() - double(held.value(i))) < 1e-5);
            } else {
                QVERIFY2(row.value("mode").toString() != QLatin1String("constant"),
                         qPrintable(QString::number(i)));
                // A free row can only be checked for spread, since its numbers are statistics of
                // 30 generated programs: they must lie on both sides of 0.5 with a mid between 0.4
                // and 0.6. Changing the seeds or the count can move these figures.
                QVERIFY(row.value("min").toDouble() < 0.5 && row.value("max").toDouble() > 0.5);
                QVERIFY(qAbs(row.value("mid").toDouble() - 0.5) < 0.1);
            }
        }

        // The list holds the learned table in the entry, and keeps the other entry.
        const KelListContent content = parseKelList(readBytes(list));
        QCOMPARE(content.status, KelListContent::Status::Ok);
        QCOMPARE(content.records.size(), 2);
        QCOMPARE(content.records.at(1).name, QStringLiteral("Other"));
        const FxHeaderStruct& learned = content.records.at(0);
        QCOMPARE(learned.table.size(), params);
        QCOMPARE(learned.table.params.at(0).mode, qint32(Constant));
        QCOMPARE(learned.table.params.at(0).val, 0.25f);
        // Row 1 is free in each data row, because the smallest table has 3 rows and its held ones
        // are 0 and 2.
        QVERIFY(learned.table.params.at(1).mode != Constant);

        // The human form: one line a row, then the summary.
        const Run lines = kel({"learn", presets, "--plugin", library});
        QCOMPARE(lines.code, 0);
        QVERIFY(lines.out.contains("\tconstant\tval 0.25\n"));
        QVERIFY(lines.out.endsWith(QStringLiteral("Learned from 30 programs in %1 files; 2 files "
                                                  "passed over\n")
                                       .arg(files)
                                       .toUtf8()));
    }

    // PRESETS, SYNTH and DIR are filled in by faults(). Besides the codes 1 for arguments, 2 for
    // inputs and 3 for the plug-in, a list that cannot be written gives 4.
    void faults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << QStringList{"--plugin", "SYNTH"} << 1
                                   << "kel learn takes at least one folder of presets";
        // x.kel is never created; exit 1 shows that the combination of options is refused, rather
        // than the file being reported as unreadable.
        QTest::newRow("both sources")
            << QStringList{"PRESETS", "--plugin", "SYNTH", "--list", "x.kel", "--entry", "E"} << 1
            << "give either --plugin LIB or --list FILE.kel --entry NAME";
        QTest::newRow("no such folder")
            << QStringList{"DIR/none", "--plugin", "SYNTH"} << 2 << "none: no such file or folder";
        // The folder is not really empty: it holds a readme.txt, which must not count as a preset.
        QTest::newRow("folder without presets")
            << QStringList{"DIR/empty", "--plugin", "SYNTH"} << 2 << "empty: no .fxp or .fxb files";
        // The three files are sound presets of the synth, so each can be read but none belongs to
        // the plug-in asked for.
        QTest::newRow("presets of another plug-in")
            << QStringList{"PRESETS", "--plugin", fakePath("chunk_bank")} << 2
            << "no program of \"Fake Chunk Bank\" among 3 preset files";
        QTest::newRow("plug-in missing")
            << QStringList{"PRESETS", "--plugin", "DIR/none.so"} << 3 << "none.so: ";
        QTest::newRow("out is not a list")
            << QStringList{"PRESETS", "--plugin", "SYNTH", "--out", "DIR/notes.kel"} << 2
            << "notes.kel: not a well-formed list file";
        // The parent folder of l.kel does not exist, so everything up to the final write succeeds
        // and the failure is one of output.
        QTest::newRow("out cannot be written")
            << QStringList{"PRESETS", "--plugin", "SYNTH", "--out", "DIR/no/such/l.kel"} << 4
            << "l.kel: ";
    }
    // Every row gets the same set of files: three synth presets, a folder without presets and a
    // text file posing as a list. The last is compared after each run, including those that never
    // name it.
    void faults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString presets = dir.filePath("presets");
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "programs", "--count",
                      "3", "--seed", "1", "--out", presets})
                     .code,
                 0);
        QVERIFY(QDir().mkpath(dir.filePath("empty")));
        QVERIFY(writeBytes(dir.filePath("empty/readme.txt"), "no presets here"));
        const QByteArray notes = "these are my notes, not a list";
        QVERIFY(writeBytes(dir.filePath("notes.kel"), notes));
        for (QString& argument : arguments) {
            argument.replace("PRESETS", presets);
            argument.replace("SYNTH", fakePath("synth"));
            argument.replace("DIR", dir.path());
        }
        const Run run = kel(QStringList{"learn"} + arguments);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        // A failed run must leave stdout empty, so that a caller reading results from it never
        // mistakes an error for a table.
        QVERIFY(run.out.isEmpty());
        // Nothing is written over a file that is not a list.
        QCOMPARE(readBytes(dir.filePath("notes.kel")), notes);
    }

    void helpTellsTheOptions()
    {
        const Run help = kel({"learn", "--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith("Usage: kel learn [options] DIR..."));
        for (const char* option : {"--plugin", "--list", "--entry", "--out", "--json"})
            QVERIFY2(help.out.contains(option), option);
        // The general help has to list the command too, with the same form of its arguments.
        QVERIFY(kel({"--help"}).out.contains("kel learn [options] DIR..."));
    }
};

QTEST_GUILESS_MAIN(TestKelLearn)
#include "tst_kellearn.moc"
