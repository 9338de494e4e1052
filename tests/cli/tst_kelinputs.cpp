// kel against hostile inputs and planted links, run as a user runs it: special files fail at once
// with exit 2, a list row it cannot use refuses its entry, and a link at an output name is
// replaced, never written through.

#include "fixtures.h"
#include "kelprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// Builds a list with the single entry "R" for the regular fake, with params pasted in unescaped.
// Callers must pass well-formed XML, or the list as a whole would be malformed rather than one row
// being bad.
QByteArray listWith(const QByteArray& params)
{
    return "<kel_vst_list><vst name=\"R\" fx_id=\"FkRg\" fx_version=\"3\" nb_param=\"8\" "
           "chunk=\"false\" fx_path=\"" +
           fakePath("regular").toUtf8() + "\">" + params + "</vst></kel_vst_list>\n";
}

} // namespace

class TestKelInputs : public QObject
{
    Q_OBJECT

private slots:
    void specialFilesFailAtOnce_data();
    void specialFilesFailAtOnce();
    void badRowRefusesItsEntry();
    void programNamesDecodedAsTheWindowDoes();
    void linksAtOutputNamesAreReplaced_data();
    void linksAtOutputNamesAreReplaced();
};

// Words starting with @ stand for files that the test body creates and puts in later. The "named"
// column goes through the same replacement, so the expected message carries the real path.
void TestKelInputs::specialFilesFailAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    const QString regular = fakePath("regular");
    // /dev/zero never reaches an end, so a reader that wants the whole file would not finish. A
    // FIFO is the opposite case: with no writer, a plain open for reading blocks.
    QTest::newRow("info /dev/zero") << QStringList{"info", "/dev/zero"} << "/dev/zero";
    QTest::newRow("info FIFO") << QStringList{"info", "@fifo"} << "@fifo";
    QTest::newRow("verify /dev/zero")
        << QStringList{"verify", "/dev/zero", "--plugin", regular} << "/dev/zero";
    QTest::newRow("verify FIFO") << QStringList{"verify", "@fifo", "--plugin", regular} << "@fifo";
    // The preset is a good one here, so the refusal has to come from the manifest.
    QTest::newRow("verify, manifest a FIFO")
        << QStringList{"verify", "@preset", "--manifest", "@fifo"} << "@fifo";
    QTest::newRow("list /dev/zero")
        << QStringList{"generate", "--list",  "/dev/zero", "--entry", "R",
                       "--kind",   "program", "--out",     "@out"}
        << "/dev/zero";
    QTest::newRow("list FIFO") << QStringList{"generate", "--list",  "@fifo", "--entry", "R",
                                              "--kind",   "program", "--out", "@out"}
                               << "@fifo";
    QTest::newRow("sparse preset past the cap") << QStringList{"info", "@sparse"} << "@sparse";
    QTest::newRow("bank chunk claiming 16.7 million programs")
        << QStringList{"render", "@absurd", "--plugin", fakePath("chunk_bank")}
        << "@absurd: a damaged preset file: a bank chunk of 5 bytes that claims 16777215 programs";
    QTest::newRow("sparse preset, verify")
        << QStringList{"verify", "@sparse", "--plugin", regular} << "@sparse";
}

// Creates all the special inputs for each row, fills in the placeholders and expects exit 2, the
// offending path on stderr and no output file.
void TestKelInputs::specialFilesFailAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("input.fifo");
    // mkfifo is a native call, so the path is first encoded as the file system expects. The test
    // never opens the FIFO for writing.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString sparse = dir.filePath("big.fxp");
    {
        // A valid program header, then a hole to 300 MB: no disk space, only a size.
        QFile file(sparse);
        // The block closes the file at its end, so the header is flushed to disk before kel is
        // started on it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("CcnK" + be32(48) + "FxCk" + be32(1) + "FkRg" + be32(3) + be32(8) +
                   QByteArray(28, '\0'));
        // 300 << 20 is 314572800 bytes. Growing the file by resize leaves the part after the
        // 56-byte header reading as zeros.
        QVERIFY(file.resize(qint64(300) << 20));
    }
    // 165 bytes: a bank chunk header that claims 2^24 - 1 programs, then a chunk of 5 bytes.
    const QString absurd = dir.filePath("absurd.fxb");
    // The head is 28 bytes of fields, 128 zero bytes and a 4-byte chunk length; with the 5 bytes
    // of chunk that makes 165, and 165 - 8 = 157 for the size field. The sizes agree, so the
    // claimed count of 0xffffff, 16777215 in the message, is what stands out.
    QVERIFY(writeBytes(absurd, "CcnK" + be32(157) + "FBCh" + be32(1) + "FkCh" + be32(1) +
                                   be32(0xffffff) + QByteArray(128, '\0') + be32(5) + "abcde"));
    QCOMPARE(readBytes(absurd).size(), 165);
    const QString preset = dir.filePath("p.fxp");
    QCOMPARE(kel({"generate", "--plugin", fakePath("regular"), "--kind", "program", "--seed", "1",
                  "--out", preset})
                 .code,
             0);
    // Takes its text by value and returns the changed copy, so the same function serves the
    // arguments and the expected name without altering the latter.
    const auto place = [&](QString text) {
        return text.replace("@fifo", fifo)
            .replace("@sparse", sparse)
            .replace("@absurd", absurd)
            .replace("@preset", preset)
            .replace("@out", dir.filePath("out.fxp"));
    };
    for (QString& argument : arguments)
        argument = place(argument);

    const Run run = kel(arguments, 20000);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(place(named).toUtf8()), run.err.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("out.fxp")));
}

// Runs the same command on two lists that differ in one value. The first run must succeed, which
// shows that the refusal of the second is due to val="7" and not to the rest of the list.
void TestKelInputs::badRowRefusesItsEntry()
{
    QTemporaryDir dir;
    const QString list = dir.filePath("l.kel");
    // Ends with --out on purpose: each run copies the list and appends its own file name.
    const QStringList generate{"generate", "--list",  list,     "--entry", "R",
                               "--kind",   "program", "--seed", "3",       "--out"};
    QVERIFY(writeBytes(list, listWith("<param index=\"3\" mode=\"constant\" val=\"0.25\"/>")));
    QCOMPARE(kel(QStringList(generate) << dir.filePath("good.fxp")).code, 0);

    QVERIFY(writeBytes(list, listWith("<param index=\"3\" mode=\"constant\" val=\"7\"/>")));
    const Run run = kel(QStringList(generate) << dir.filePath("bad.fxp"));
    QCOMPARE(run.code, 2);
    // The entry, the row, the attribute and the value are looked for one by one, so the message
    // may be reworded as long as it still names all four.
    for (const char* word : {"\"R\"", "row 3", "\"val\"", "\"7\""})
        QVERIFY2(run.err.contains(word), run.err.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("bad.fxp")));
}

void TestKelInputs::programNamesDecodedAsTheWindowDoes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("named.fxp");
    // The name has three characters but takes 5 bytes in UTF-8, since é and ° need two each. It is
    // then padded with 23 zero bytes to fill the 28-byte field.
    QByteArray name = QString::fromUtf8("Ré°").toUtf8();
    name.append(QByteArray(28 - name.size(), '\0'));
    // A parameter count of 0 makes the 56 bytes a complete file, with 56 - 8 = 48 in the size
    // field.
    QVERIFY(
        writeBytes(path, "CcnK" + be32(48) + "FxCk" + be32(1) + "FkRg" + be32(3) + be32(0) + name));
    QProcess process;
    process.start(QStringLiteral(KEL_BINARY), {"info", path, "--json"});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    // The quotes are part of the searched text, so the name must end right after its last
    // character, with none of the zero padding carried into the JSON.
    QVERIFY2(process.readAllStandardOutput().contains(QString::fromUtf8("\"Ré°\"").toUtf8()),
             "the name as UTF-8");
}

void TestKelInputs::linksAtOutputNamesAreReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a program file of a batch") << "programs";
    QTest::newRow("--out FILE") << "bank";
}

// Plants a link to a file of the test at the name kel is about to write. Afterwards the target
// must be unchanged, the name must be a regular preset file, and stderr must mention the link
// although the exit code is 0.
void TestKelInputs::linksAtOutputNamesAreReplaced()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString mine = dir.filePath("mine.txt");
    QVERIFY(writeBytes(mine, "the test's own file"));
    const QString out = dir.filePath("out");
    QVERIFY(QDir().mkpath(out));
    // This has to be exactly the name kel will choose. In a batch it is the prefix NAME plus the
    // first number; for a bank it is the --out path itself.
    const QString planted =
        kind == "programs" ? QDir(out).filePath("NAME-0000001.fxp") : QDir(out).filePath("b.fxb");
    // QFile::link takes the existing target first and the new link's name second.
    QVERIFY(QFile::link(mine, planted));

    QStringList arguments{
        "generate", "--plugin", fakePath("regular"), "--kind", kind, "--count", "2", "--seed", "5"};
    if (kind == "programs")
        arguments << "--prefix"
                  << "NAME"
                  << "--out" << out;
    else
        arguments << "--out" << planted;
    const Run run = kel(arguments);
    QCOMPARE(run.code, 0);
    QCOMPARE(readBytes(mine), QByteArray("the test's own file"));
    // Needed beside the check of the content, because reading through a link that was still there
    // would follow it to its target.
    QVERIFY(!QFileInfo(planted).isSymLink());
    QCOMPARE(readBytes(planted).left(4), QByteArray("CcnK"));
    QVERIFY2(run.err.contains(planted.toUtf8()) && run.err.contains("symbolic link"),
             run.err.constData());
}

QTEST_GUILESS_MAIN(TestKelInputs)
#include "tst_kelinputs.moc"
