// What the user names as input is opened without blocking, refused unless it is a regular file,
// and read only up to its cap; the preset and list readers never believe counts the bytes cannot
// hold.

#include "inputfile.h"
#include "kellistfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

// The first two tests make real files, folders and a FIFO and hand their paths to InputFile; the
// list tests pass bytes straight to parseKelList() and need no file.
class TestInputFile : public QObject
{
    Q_OBJECT

private slots:
    void refusesAtOnce_data();
    void refusesAtOnce();
    void readsRegularFiles();
    void listTableCostsItsBytes();
    void badRowsAreReported_data();
    void badRowsAreReported();
};

// For the device row the kind is the path itself; the other kinds are keys that refusesAtOnce()
// turns into something inside a temporary folder.
void TestInputFile::refusesAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("endless device") << "/dev/zero"
                                    << "not a regular file (it is a character device)";
    QTest::newRow("FIFO without a writer") << "fifo"
                                           << "not a regular file (it is a FIFO)";
    QTest::newRow("folder") << "folder"
                            << "not a regular file (it is a folder)";
    // The size is spelled out in the expected text, so changing InputFile::kMaxPresetBytes means
    // changing this row too.
    QTest::newRow("sparse file past the cap") << "sparse"
                                              << "larger than the 256 MB this program reads";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
}

void TestInputFile::refusesAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString path = kind;
    if (kind == "fifo") {
        path = dir.filePath("list.kel");
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == "folder") {
        path = dir.path();
    } else if (kind == "sparse") {
        path = dir.filePath("big.fxp");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file by resize() writes no data, so on a file system with sparse files one
        // byte past the cap costs next to no disk space.
        QVERIFY(file.resize(InputFile::kMaxPresetBytes + 1));
    } else if (kind == "missing") {
        path = dir.filePath("nothing.fxp");
    }
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    QString error;
    QVERIFY(!InputFile::read(path, InputFile::kMaxPresetBytes, &bytes, &error));
    QCOMPARE(error, reason);
    QVERIFY(bytes.isEmpty());
    // open() takes no cap, so the sparse file, a regular file, is not one it has to refuse; the
    // size is a matter for read().
    if (kind != "sparse") {
        QFile file;
        // Cleared so that the reason compared next comes from open() and is not left over from
        // read().
        error.clear();
        QVERIFY(!InputFile::open(path, &file, &error));
        QCOMPARE(error, reason);
        QVERIFY(!file.isOpen());
    }
    // Refused, not waited on: a blocking open of the FIFO would never come back at all.
    QVERIFY(clock.elapsed() < 60000);
}

void TestInputFile::readsRegularFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.fxp");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The block's end closes the file and flushes these eight bytes before they are read back.
        file.write("CcnK1234");
    }
    QByteArray bytes;
    QString error;
    // The cap is inclusive: eight bytes pass a cap of 8 and are refused at 7, with the cap named
    // in the message.
    QVERIFY(InputFile::read(path, 8, &bytes, &error));
    QCOMPARE(bytes, QByteArray("CcnK1234"));
    QVERIFY(!InputFile::read(path, 7, &bytes, &error));
    QCOMPARE(error, InputFile::tooLarge(7));
    // Through a link too: a link to a regular file is that file.
    QVERIFY(QFile::link(path, dir.filePath("link.fxp")));
    QFile file;
    QVERIFY(InputFile::open(dir.filePath("link.fxp"), &file, &error));
    QCOMPARE(file.readAll(), QByteArray("CcnK1234"));
}

void TestInputFile::listTableCostsItsBytes()
{
    // Each entry claims 65,536 rows and gives one: 2,000 of them once took 7.9 GB.
    QByteArray list = "<kel_vst_list>";
    // The claim is 65,536 rows in an entry of 68 bytes. Believed as it stands, the whole list of
    // about 136,000 bytes would ask for 2,000 × 65,536 = 131,072,000 rows.
    const QByteArray entry =
        "<vst name=\"E\" fx_id=\"AbCd\" nb_param=\"65536\"><param index=\"0\"/>"
        "</vst>";
    for (int i = 0; i < 2000; ++i)
        list += entry;
    list += "</kel_vst_list>";
    const KelListContent content = parseKelList(list);
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.records.size(), 2000);
    qint64 rows = 0;
    for (const FxHeaderStruct& record : content.records)
        rows += record.table.size();
    // The rows allowed are the 2,000 given ones plus one for every kBytesPerRowLeftOut bytes of
    // input, so the table's cost follows the size of the list and not its claims.
    QVERIFY2(rows <= 2000 + list.size() / kBytesPerRowLeftOut, qPrintable(QString::number(rows)));
    // Every one counted, the first thousand kept: the reports cost no more than the rows would.
    QCOMPARE(content.badRowCount, 2000);
    QCOMPARE(content.badRows.size(), KelListContent::kMaxBadRows);
    // The report blames the count, since the single param row of the entry is sound.
    QCOMPARE(content.badRows.first().attribute, QStringLiteral("nb_param"));

    // A table that leaves out a few rows still gets them as new rows.
    const KelListContent small = parseKelList(
        "<kel_vst_list><vst name=\"S\" nb_param=\"3\"><param index=\"1\" mode=\"constant\" "
        "val=\"0.5\"/></vst></kel_vst_list>");
    QCOMPARE(small.records.at(0).table.size(), 3);
    // The given row lands at the place its index names, although it is the first param element;
    // rows 0 and 2 are the ones filled in.
    QCOMPARE(small.records.at(0).table.params.at(1).mode, qint32(Constant));
    QVERIFY(small.badRows.isEmpty());

    // One byte past the cap, and blank throughout: the answer has to be TooLarge, not a complaint
    // about a list without a root element.
    QByteArray huge(KelListContent::kMaxBytes + 1, ' ');
    QCOMPARE(parseKelList(huge).status, KelListContent::Status::TooLarge);
}

// param holds the attributes of the second param element in the "Spoilt" entry that
// badRowsAreReported() builds; the other columns are the one report expected for it.
void TestInputFile::badRowsAreReported_data()
{
    QTest::addColumn<QByteArray>("param");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("reason");
    QTest::newRow("val 7") << QByteArray("index=\"1\" mode=\"constant\" val=\"7\"") << 1 << "val"
                           << "\"7\" is not a number from 0 to 1";
    // Both numbers are in range by themselves and clash only as a pair; the report is filed under
    // min.
    QTest::newRow("min above max")
        << QByteArray("index=\"2\" min=\"0.8\" max=\"0.2\"") << 2 << "min"
        << "min 0.8 is above max 0.2";
    QTest::newRow("unknown mode") << QByteArray("index=\"0\" mode=\"gauss\"") << 0 << "mode"
                                  << "\"gauss\" is no mode (uniform, normal or constant)";
    // A NaN is neither below 0 nor above 1, so a range check that only looks for those two cases
    // would let it through.
    QTest::newRow("nan") << QByteArray("index=\"1\" mid=\"nan\"") << 1 << "mid"
                         << "\"nan\" is not a number from 0 to 1";
    QTest::newRow("negative deviation") << QByteArray("index=\"1\" dev=\"-0.1\"") << 1 << "dev"
                                        << "\"-0.1\" is not a number from 0 to 1";
    // The entry has 3 parameters, so its rows run from 0 to 2. Index 3 belongs to none of them,
    // and the report carries -1 as its row.
    QTest::newRow("index out of range") << QByteArray("index=\"3\"") << -1 << "index"
                                        << "3 is not a row of an entry of 3 parameters";
    // The entry already starts with a param of index 0, so this one is refused as a duplicate even
    // though its value is fine.
    QTest::newRow("second of an index") << QByteArray("index=\"0\" val=\"0.5\"") << 0 << "index"
                                        << "a second row with index 0";
}

void TestInputFile::badRowsAreReported()
{
    QFETCH(QByteArray, param);
    QFETCH(int, row);
    QFETCH(QString, attribute);
    QFETCH(QString, reason);
    const KelListContent content =
        parseKelList("<kel_vst_list><vst name=\"Good\" nb_param=\"1\"><param index=\"0\"/></vst>"
                     "<vst name=\"Spoilt\" nb_param=\"3\"><param index=\"0\"/><param " +
                     param + "/></vst></kel_vst_list>");
    QCOMPARE(content.status, KelListContent::Status::Ok);
    // A bad row raises the error mark but leaves the status at Ok: the rest of the list stays
    // usable.
    QVERIFY(content.errorMark);
    // The sound entry stands first, so this catches a report booked to the wrong entry.
    QVERIFY(content.badRowsOf(0).isEmpty());
    const QList<KelListBadRow> bad = content.badRowsOf(1);
    QCOMPARE(bad.size(), 1);
    QCOMPARE(bad.at(0).entryName, QStringLiteral("Spoilt"));
    QCOMPARE(bad.at(0).row, row);
    // The element number counts the param elements from 1 while row counts from 0. The spoiled
    // param is the second element whatever index it claims.
    QCOMPARE(bad.at(0).element, 2);
    QCOMPARE(bad.at(0).attribute, attribute);
    QCOMPARE(bad.at(0).reason, reason);
    QVERIFY(bad.at(0).describe().contains(attribute));
}

QTEST_GUILESS_MAIN(TestInputFile)
#include "tst_inputfile.moc"
