// kel breed, run as a user runs it: children of parent files (regular programs, a bank, chunk
// files read through the plug-in) with a manifest naming the parents; the same seed gives the same
// bytes however the run is split; a parent of another plug-in is an input error naming it.

#include "filesaver.h"
#include "fixtures.h"
#include "kelconfig.h"
#include "kelprocess.h"
#include "presetcontent.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The manifest's run facts (its first line) and its file lines.
QJsonObject manifestRun(const QString& path)
{
    // Text that does not parse as a JSON object gives an empty object instead of an error. A
    // broken manifest therefore shows up in the caller as a size mismatch on "parents" or "files".
    const QByteArray bytes = readBytes(path);
    QJsonObject whole = QJsonDocument::fromJson(bytes).object();
    return whole;
}

// Finds the manifest by pattern, so the tests need not know its exact name. With several matches
// the first in directory listing order is taken; with none the result is an empty string.
QString manifestIn(const QString& dir)
{
    const QStringList found = QDir(dir).entryList({"*manifest*.json"}, QDir::Files);
    return found.isEmpty() ? QString() : QDir(dir).filePath(found.constFirst());
}

// A fixed path outside the build tree. The row that uses it is skipped on machines where the file
// does not exist.
const QString kKars = QStringLiteral("/usr/lib/vst/Kars-vst.so");

} // namespace

// Each test slot works in its own temporary folder, so the tests share no files and can run in any
// order. The slots ending in _data feed rows to the slot of the same name.
class TestKelBreed : public QObject
{
    Q_OBJECT

private slots:
    // parentKind picks how the parents are made: "bank" gives one file holding four programs,
    // "programs" gives three files. The library path also matters later: one that contains "chunk"
    // gets no comparison of values.
    void childrenOfParents_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("parentKind");
        QTest::newRow("Kars, program files") << kKars << "programs";
        QTest::newRow("fake synth, a bank") << fakePath("synth") << "bank";
        QTest::newRow("chunk fake, chunk program files") << fakePath("chunk_bank") << "programs";
    }
    // Generates parents with fixed seeds, breeds twelve children in one run, and checks them
    // against the manifest and the parents' values. It then repeats the same breeding in three
    // shards and compares bytes, and last verifies one child. Later steps reuse the folder "whole"
    // and its list of names.
    void childrenOfParents()
    {
        QFETCH(QString, library);
        QFETCH(QString, parentKind);
        // Tested per data row, so an absent library skips its own row and the others still run.
        if (!QFileInfo::exists(library))
            QSKIP("the plug-in is not installed");
        QTemporaryDir dir;
        QStringList parentFiles;
        int parentCount = 0;
        if (parentKind == QLatin1String("bank")) {
            const QString bank = dir.filePath("parents.fxb");
            QCOMPARE(kel({"generate", "--plugin", library, "--kind", "bank", "--count", "4",
                          "--seed", "3", "--out", bank})
                         .code,
                     0);
            parentFiles << bank;
            parentCount = 4;
        } else {
            const QString folder = dir.filePath("parents");
            QCOMPARE(kel({"generate", "--plugin", library, "--kind", "programs", "--count", "3",
                          "--seed", "3", "--out", folder})
                         .code,
                     0);
            // Sorting by name fixes the order in which the parents go on the command line. The
            // manifest check by index and the flat list of parent values both rely on that order.
            for (const QString& name : QDir(folder).entryList({"*.fxp"}, QDir::Files, QDir::Name))
                parentFiles << QDir(folder).filePath(name);
            parentCount = 3;
        }
        QCOMPARE(parentFiles.size(), parentKind == QLatin1String("bank") ? 1 : 3);
        // Every parent's values, as the children's values are compared with them.
        QList<QList<float>> parentValues;
        // For a chunk library parentValues stays empty, and that emptiness is the signal further
        // down to leave out the comparison of values.
        if (!library.contains("chunk")) {
            // The values are laid out flat, file after file and program after program within a
            // file. The lookup of a child's parents computes its index on exactly this layout.
            for (const QString& file : parentFiles)
                for (const PresetContent::Program& p :
                     PresetContent::parse(readBytes(file)).programs)
                    parentValues.append(p.values);
            QCOMPARE(parentValues.size(), parentCount);
        }

        // Shared by the whole run and the split run, which must agree in parents, count, seed and
        // rate for their bytes to be comparable. Only the output folder and the shard option
        // differ between them.
        const QStringList base = parentFiles + QStringList{"--plugin", library, "--count", "12",
                                                           "--seed",   "21",    "--rate",  "0"};
        const QString whole = dir.filePath("whole");
        const Run run = kel(QStringList{"breed"} + base + QStringList{"--out", whole, "--gate"});
        QVERIFY2(run.code == 0, run.err.constData());
        const QStringList children = QDir(whole).entryList({"*.fxp"}, QDir::Files, QDir::Name);
        QCOMPARE(children.size(), 12);
        // Numbering starts at 1 and is padded to seven digits, so sorting by name is also sorting
        // by number.
        QVERIFY(children.constFirst().endsWith("-0000001.fxp"));

        // The manifest names the parents with their hashes, and each child's two parents.
        const QJsonObject manifest = manifestRun(manifestIn(whole));
        const QJsonArray parents = manifest.value("parents").toArray();
        // The sizes are compared before the loop, so that each index below is valid in both lists.
        // The manifest must keep the parents in command-line order.
        QCOMPARE(parents.size(), parentFiles.size());
        for (int i = 0; i < parentFiles.size(); ++i) {
            const QJsonObject p = parents.at(i).toObject();
            QCOMPARE(p.value("file").toString(), parentFiles.at(i));
            QCOMPARE(p.value("sha256").toString().toLatin1(),
                     FileSaver::sha256(readBytes(parentFiles.at(i))));
        }
        const QJsonArray files = manifest.value("files").toArray();
        QCOMPARE(files.size(), 12);
        for (const QJsonValue& value : files) {
            const QJsonObject file = value.toObject();
            QVERIFY(file.value("verified").toBool());
            // Each of the two entries points at a program by "file", an index into the manifest's
            // parents, and "program", an index within that file.
            const QJsonArray from = file.value("parents").toArray();
            QCOMPARE(from.size(), 2);
            if (parentValues.isEmpty())
                continue;
            // Rate 0: every value is one of its two parents'.
            QList<QList<float>> its;
            for (const QJsonValue& p : from) {
                const QJsonObject o = p.toObject();
                // Turns file and program into an index of parentValues by adding the program
                // counts of the files before it. With three files of one program each, file 2,
                // program 0 gives 0 + 1 + 1 = 2. With one bank of four, file 0, program 3 adds
                // nothing and stays 3.
                int flat = o.value("program").toInt();
                for (int f = 0; f < o.value("file").toInt(); ++f)
                    flat += parents.at(f).toObject().value("programs").toInt();
                its.append(parentValues.at(flat));
            }
            // value(0) yields an empty program if the child file holds none, so the size
            // comparison below fails cleanly instead of the test reading past the end of a list.
            const QList<float> child =
                PresetContent::parse(readBytes(QDir(whole).filePath(file.value("name").toString())))
                    .programs.value(0)
                    .values;
            QCOMPARE(child.size(), its.at(0).size());
            // The floats are compared exactly, without tolerance: at rate 0 a child's value has to
            // be one parent's value unchanged. Each row may come from either parent, independently
            // of the other rows.
            for (int row = 0; row < child.size(); ++row)
                QVERIFY(child.at(row) == its.at(0).at(row) || child.at(row) == its.at(1).at(row));
        }

        // The same seed, split in three: the same bytes.
        const QString split = dir.filePath("split");
        // Shards are counted from zero, so the runs are 0/3, 1/3 and 2/3. All three write into the
        // same folder with the full count of 12, each making its share.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(
                kel(QStringList{"breed"} + base +
                    QStringList{"--out", split, "--gate", "--shard", QStringLiteral("%1/3").arg(k)})
                    .code,
                0);
        // Looking up the same name in both folders also proves that a child's number belongs to
        // the whole run and does not restart in each shard.
        for (const QString& name : children)
            QCOMPARE(readBytes(QDir(split).filePath(name)), readBytes(QDir(whole).filePath(name)));

        // A child is verified against its manifest as a generated file is.
        const Run verify = kel({"verify", QDir(whole).filePath(children.last()), "--manifest",
                                manifestIn(whole), "--json"});
        QVERIFY2(verify.code == 0, verify.err.constData());
        QVERIFY(QJsonDocument::fromJson(verify.out).object().value("verified").toBool());
    }

    // PARENT, SYNTH and DIR are placeholders that faults() fills in, because the temporary folder
    // does not exist yet when the rows are built. Expected exit codes are 1 for bad arguments, 2
    // for an unusable parent file and 3 for a plug-in that is not there.
    void faults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no parent")
            << QStringList{"--plugin", "SYNTH", "--count", "2", "--out", "DIR/out"} << 1
            << "at least one parent";
        QTest::newRow("no count") << QStringList{"PARENT", "--plugin", "SYNTH", "--out", "DIR/out"}
                                  << 1 << "--count N is required";
        QTest::newRow("rate past 1") << QStringList{"PARENT", "--plugin", "SYNTH", "--count", "2",
                                                    "--rate", "1.5",      "--out", "DIR/out"}
                                     << 1 << "--rate must be from 0 to 1, not \"1.5\"";
        // The good parent comes first, so this row fails unless the files after the first are
        // checked as well. Both ids are expected in the message, the found one before the wanted
        // one.
        QTest::newRow("a parent of another plug-in")
            << QStringList{"PARENT", "DIR/chunk.fxp", "--plugin", "SYNTH", "--count",
                           "2",      "--out",         "DIR/out"}
            << 2 << "chunk.fxp: a preset of another plug-in (\"FkCb\", not \"FkSy\")";
        // The expected text ends after the file name, so the row demands that the file be named
        // but leaves the wording of the reason open.
        QTest::newRow("a truncated parent")
            << QStringList{"DIR/cut.fxp", "--plugin", "SYNTH", "--count", "2", "--out", "DIR/out"}
            << 2 << "cut.fxp: ";
        QTest::newRow("a bank of zero programs")
            << QStringList{"DIR/empty.fxb", "--plugin", "SYNTH", "--count", "2", "--out", "DIR/out"}
            << 2 << "empty.fxb: ";
        QTest::newRow("plug-in missing")
            << QStringList{"PARENT", "--plugin", "DIR/none.so", "--count", "2", "--out", "DIR/out"}
            << 3 << "none.so: ";
    }
    // Builds every input file for every row, whether the row uses it or not, then runs breed and
    // checks the exit code, the message and the output folder. An output folder that was created
    // but holds no files still passes.
    void faults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString parent = dir.filePath("p.fxp");
        QCOMPARE(kel({"generate", "--plugin", fakePath("synth"), "--kind", "program", "--seed", "1",
                      "--out", parent})
                     .code,
                 0);
        QCOMPARE(kel({"generate", "--plugin", fakePath("chunk_bank"), "--kind", "program", "--seed",
                      "1", "--out", dir.filePath("chunk.fxp")})
                     .code,
                 0);
        // The fixed fields of a preset take 28 bytes and the program name the next 28, so a cut at
        // 40 bytes ends inside the name, before any parameter value.
        QVERIFY(writeBytes(dir.filePath("cut.fxp"), readBytes(parent).left(40)));
        // A bank head that says zero programs: "FxBk", id FkSy, version 1, 0 programs.
        QVERIFY(writeBytes(dir.filePath("empty.fxb"), "CcnK" + be32(148) + "FxBk" + be32(1) +
                                                          "FkSy" + be32(1) + be32(0) +
                                                          QByteArray(128, '\0')));
        // The loop variable is a reference, so the replacements change this row's fetched copy of
        // the arguments in place.
        for (QString& argument : arguments) {
            argument.replace("PARENT", parent);
            argument.replace("SYNTH", fakePath("synth"));
            argument.replace("DIR", dir.path());
        }
        const Run run = kel(QStringList{"breed"} + arguments);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        // Nothing written.
        QVERIFY(!QFileInfo::exists(dir.filePath("out")) ||
                QDir(dir.filePath("out")).isEmpty(QDir::Files));
    }

    void helpTellsTheOptions()
    {
        const Run help = kel({"breed", "--help"});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith("Usage: kel breed [options] PARENT.fxp..."));
        // The option name doubles as the failure message, which shows at once which one is absent
        // from the help.
        for (const char* option : {"--count", "--rate", "--amount", "--seed", "--shard", "--gate",
                                   "--previews", "--json"})
            QVERIFY2(help.out.contains(option), option);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestKelBreed)
#include "tst_kelbreed.moc"
