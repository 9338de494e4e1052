/*
 * Tests a list model of plug-in records together with the XML text it is saved as. The lower
 * layer, serializeKelList and parseKelList, is tested on byte arrays alone, mostly from tables of
 * rows. The upper layer, KelXml, is driven through its item-model interface and through real files
 * in temporary directories, with a DialogHelper recording the message boxes that come up. Across
 * both runs the question of what is kept: which input becomes a record, which only sets errorMark,
 * and which is refused with the old list or file left as it was. The dataSaved() flag is checked
 * after additions, clears, reads and writes.
 */
#include "dialoghelper.h"
#include "filesizelimit.h"
#include "kelxml.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <sys/resource.h>

namespace {

// Returns a record made with new. The tests that pass records straight to serializeKelList free
// them with qDeleteAll; a record handed to addVst is not deleted by the test afterwards.
FxHeaderStruct* makeHeader(const QString& name, const QString& id = QStringLiteral("ABCD"),
                           int version = 1, int count = 8, bool chunk = false,
                           const QString& path = QString())
{
    auto* header = new FxHeaderStruct;
    header->name = name;
    header->fx_id = id;
    header->fx_version = version;
    header->nb_param = count;
    header->chunk = chunk;
    header->fx_path = path;
    return header;
}

// A failing QCOMPARE returns from this helper and not from its caller, so the test is marked as
// failed but the caller goes on with its next statement.
void compareHeaders(const FxHeaderStruct& actual, const FxHeaderStruct& expected)
{
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.fx_id, expected.fx_id);
    QCOMPARE(actual.fx_version, expected.fx_version);
    QCOMPARE(actual.nb_param, expected.nb_param);
    QCOMPARE(actual.chunk, expected.chunk);
    QCOMPARE(actual.fx_path, expected.fx_path);
}

// The body goes in as it stands, with no escaping and no added line breaks. An empty body gives a
// start tag and an end tag, not the short <kel_vst_list/> form.
QByteArray wrapList(const QByteArray& body)
{
    return "<kel_vst_list>" + body + "</kel_vst_list>";
}

// Two entries whose texts hold every character that needs escaping, one that UTF-8 needs two
// bytes for, one above U+FFFF, and characters the file cannot hold.
QList<FxHeaderStruct*> escapingHeaders()
{
    // In a QString this character is a surrogate pair, two QChars. It has to survive although the
    // lone surrogate below is dropped, so filtering one QChar at a time without looking at its
    // neighbour would fail the tests.
    const QString keys = QString::fromUtf8("\xF0\x9F\x8E\xB9"); // U+1F3B9
    QString dropped;
    // XML 1.0 does not allow U+0001 even as a character reference, so escaping cannot save it. The
    // same holds for U+FFFE below.
    dropped += QChar(0x0001);
    dropped += QChar(0xD800); // a high surrogate with no low one after it
    dropped += QChar(0xFFFE);
    // The second record leaves fx_path at its null default, to show that an absent path is still
    // written as an attribute with an empty value.
    return {makeHeader(QString::fromUtf8("Piano \"Grand\" & <Co> \xC3\xA9'"),
                       QStringLiteral("Ab<>"), 258, 12, true,
                       QStringLiteral("/usr/lib/vst/a&b.so")),
            makeHeader(QStringLiteral("Tab\there\nline\rcr") + dropped + keys,
                       QStringLiteral("XYZW"), -3, 0, false)};
}

// Lets a test hold an index one past the end, as a view might after the list shrank.
class OpenKelXml : public KelXml
{
public:
    using KelXml::KelXml;
    using QAbstractItemModel::createIndex;
};

} // namespace

// Qt Test calls each private slot as a test, except that a slot ending in _data is called first to
// build the table of rows for the slot of the same name. The test then runs once per row and picks
// up its columns with QFETCH.
class TestKelXml : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order they are declared. Each one builds its own models and
    // directories, so none relies on an earlier one having run.
    void newModel();
    void addShowsNames();
    void clearResets();
    void loadVstEmitsRecord();
    void serializeEmpty();
    void serializeEscaping();
    void roundTrip();
    void readingRules_data();
    void readingRules();
    void children_data();
    void children();
    void refusals_data();
    void refusals();

    void writeAndReadFiles();
    void readReplaces();
    void readWithErrorMark();
    void readRefused_data();
    void readRefused();
    void writeCannotOpen();
    void writeFailureKeepsFile_data();
    void writeFailureKeepsFile();
    void doctypePlacement_data();
    void doctypePlacement();
    void deepNesting_data();
    void deepNesting();

private:
    // Handed to the constructor of each model here. It outlives them, since they are locals of the
    // test functions. As a QWidget it needs an application object to exist before the test object
    // is created.
    QWidget window;
};

// A list that has not been written or read counts as unsaved even while it is empty. With no rows,
// index(0) yields an invalid index, and data() must answer that with an invalid QVariant.
void TestKelXml::newModel()
{
    KelXml model(&window);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.dataSaved());
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
}

// Two entries share a name and a third has none, because the model must neither merge duplicates
// nor turn an entry away for its empty name.
void TestKelXml::addShowsNames()
{
    OpenKelXml model(&window);
    // The tester listens to the model's signals and checks after each change that rows, indexes
    // and announcements agree; in this mode a mismatch is a test failure. It must be attached
    // before the first addVst to see them all.
    const QAbstractItemModelTester checker(&model,
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    model.addVst(makeHeader(QStringLiteral("Synth")));
    model.addVst(makeHeader(QStringLiteral("Synth")));
    model.addVst(makeHeader(QString()));

    // Each entry is announced as an inserted row, not as a rebuilt list.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserts.count(), 3);
    // A list has no levels below its rows, so a valid parent index must report zero children.
    // Returning the full count here would make tree-like views see endless nesting.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.dataSaved());
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Synth"));
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("Synth"));
    // An entry without a name still gives a valid, empty string. An invalid QVariant is kept for
    // roles and rows that the model does not serve, as the checks below require.
    const QVariant empty = model.data(model.index(2));
    QVERIFY(empty.isValid());
    QCOMPARE(empty.toString(), QString());
    for (int role :
         {int(Qt::ToolTipRole), int(Qt::DecorationRole), int(Qt::EditRole), int(Qt::UserRole)})
        QVERIFY2(!model.data(model.index(0), role).isValid(), qPrintable(QString::number(role)));
    // With three entries the rows are 0 to 2, so row 3 is the first one past the end. The index
    // itself is valid, which means data() has to check the row and cannot rely on isValid().
    QVERIFY(!model.data(model.createIndex(3, 0)).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsEditable));
}

// Clearing announces a reset even when the list is already empty, and leaves the list marked as
// unsaved.
void TestKelXml::clearResets()
{
    KelXml model(&window);
    const QAbstractItemModelTester checker(&model,
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.clearVst();
    QCOMPARE(resets.count(), 1);
    QVERIFY(!model.dataSaved());

    model.addVst(makeHeader(QStringLiteral("A")));
    model.addVst(makeHeader(QStringLiteral("B")));
    model.clearVst();
    // One reset from the first clear and one from the second make 2. The two additions in between
    // must not add to it, since they are announced as inserted rows.
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.headers().isEmpty());
}

// Each record gets its own name and path, so that sending the wrong row would show up in the
// values as well as in the pointer.
void TestKelXml::loadVstEmitsRecord()
{
    OpenKelXml model(&window);
    for (const char* name : {"A", "B", "C"})
        model.addVst(makeHeader(QString::fromLatin1(name), QStringLiteral("ID"), 3, 4, true,
                                QStringLiteral("/p/") + QLatin1String(name)));
    QSignalSpy spy(&model, &KelXml::validHeader);

    model.loadVst(model.index(2));
    QCOMPARE(spy.count(), 1);
    auto* emitted = spy.at(0).at(0).value<FxHeaderStruct*>();
    // Pointers are compared here, not contents: the signal carries the very record the list holds,
    // so a receiver shares it with the model and changes made through it would show in the list.
    QCOMPARE(emitted, model.headers().at(2));
    QCOMPARE(emitted->name, QStringLiteral("C"));
    QCOMPARE(emitted->fx_path, QStringLiteral("/p/C"));

    // Neither the row past the end nor the invalid index may emit anything, so the spy stays at
    // the one signal from row 2.
    model.loadVst(model.createIndex(3, 0));
    model.loadVst(QModelIndex());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(model.rowCount(), 3);
}

void TestKelXml::serializeEmpty()
{
    // An empty list is still a complete document: a self-closed root and a final newline, which
    // the reader accepts as a list of no entries.
    QCOMPARE(serializeKelList({}), QByteArray("<kel_vst_list/>\n"));
}

void TestKelXml::serializeEscaping()
{
    const QList<FxHeaderStruct*> headers = escapingHeaders();
    // Tab, newline and carriage return are written as character references, because an XML reader
    // turns the raw characters in an attribute value into spaces. The apostrophe can stay as it
    // is, since the values stand in double quotes. The attribute order, the one-space indent and
    // the final newline are part of the expected bytes too.
    const QByteArray expected =
        "<kel_vst_list>\n"
        " <vst name=\"Piano &quot;Grand&quot; &amp; &lt;Co&gt; \xC3\xA9'\" fx_id=\"Ab&lt;&gt;\" "
        "fx_version=\"258\" nb_param=\"12\" chunk=\"1\" fx_path=\"/usr/lib/vst/a&amp;b.so\"/>\n"
        " <vst name=\"Tab&#9;here&#10;line&#13;cr\xF0\x9F\x8E\xB9\" fx_id=\"XYZW\" "
        "fx_version=\"-3\" nb_param=\"0\" chunk=\"0\" fx_path=\"\"/>\n"
        "</kel_vst_list>\n";
    const QByteArray actual = serializeKelList(headers);
    // Freed before the comparison, because a failing QCOMPARE returns at once and would skip
    // anything after it.
    qDeleteAll(headers);
    QCOMPARE(actual, expected);
}

// The first record must come back unchanged. The second loses the characters XML cannot hold, and
// that loss does not set errorMark on reading, as the file itself is well formed.
void TestKelXml::roundTrip()
{
    const QList<FxHeaderStruct*> headers = escapingHeaders();
    const KelListContent content = parseKelList(serializeKelList(headers));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QVERIFY(!content.errorMark);
    QCOMPARE(content.records.size(), 2);
    compareHeaders(content.records.at(0), *headers.at(0));
    // Works on a copy with the expected name put in, so the remaining fields are still compared
    // with the values that were written.
    FxHeaderStruct second = *headers.at(1);
    second.name = QStringLiteral("Tab\there\nline\rcr") + QString::fromUtf8("\xF0\x9F\x8E\xB9");
    compareHeaders(content.records.at(1), second);
    qDeleteAll(headers);
}

// Each row's text is placed inside a single tag, between "<vst " and "/>". The remaining columns
// give the record that must come out of it.
void TestKelXml::readingRules_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("chunk");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("errorMark");

    // QString compares null and empty as equal, so these rows do not tell an absent attribute from
    // an empty one.
    const QString none;
    QTest::newRow("no attributes")
        << QByteArray() << none << none << 0 << 0 << false << none << false;
    QTest::newRow("all six, any order")
        << QByteArray("fx_path=\"/x.so\" chunk=\"1\" nb_param=\"5\" fx_version=\"7\" "
                      "fx_id=\"WXYZ\" name=\"N\"")
        << "N"
        << "WXYZ" << 7 << 5 << true << "/x.so" << false;
    QTest::newRow("other attributes ignored") << QByteArray("name=\"N\" colour=\"red\"") << "N"
                                              << none << 0 << 0 << false << none << false;
    // For chunk, the rows take "0", an empty value and "false" in any mix of case as false, and
    // other text such as "yes" as true. No value of it sets errorMark.
    QTest::newRow("chunk TRUE") << QByteArray("chunk=\"TRUE\"") << none << none << 0 << 0 << true
                                << none << false;
    QTest::newRow("chunk yes") << QByteArray("chunk=\"yes\"") << none << none << 0 << 0 << true
                               << none << false;
    QTest::newRow("chunk False") << QByteArray("chunk=\"False\"") << none << none << 0 << 0 << false
                                 << none << false;
    QTest::newRow("chunk fAlSe") << QByteArray("chunk=\"fAlSe\"") << none << none << 0 << 0 << false
                                 << none << false;
    QTest::newRow("chunk 0") << QByteArray("chunk=\"0\"") << none << none << 0 << 0 << false << none
                             << false;
    QTest::newRow("chunk empty") << QByteArray("chunk=\"\"") << none << none << 0 << 0 << false
                                 << none << false;
    // A version that is not a whole int reads as 0 without an error mark. The entire text has to
    // be a number: "12abc" gives 0, not 12.
    QTest::newRow("version letters")
        << QByteArray("fx_version=\"abc\"") << none << none << 0 << 0 << false << none << false;
    QTest::newRow("version -3") << QByteArray("fx_version=\"-3\"") << none << none << -3 << 0
                                << false << none << false;
    QTest::newRow("version 2147483647") << QByteArray("fx_version=\"2147483647\"") << none << none
                                        << 2147483647 << 0 << false << none << false;
    // One more than the largest 32-bit int, so the conversion fails and gives 0; it must not wrap
    // round to a negative number.
    QTest::newRow("version 2147483648") << QByteArray("fx_version=\"2147483648\"") << none << none
                                        << 0 << 0 << false << none << false;
    QTest::newRow("version 12abc")
        << QByteArray("fx_version=\"12abc\"") << none << none << 0 << 0 << false << none << false;
    // Text that is no number at all gives a count of 0 and no mark, in contrast to the numbers
    // outside the range further down.
    QTest::newRow("count letters")
        << QByteArray("nb_param=\"many\"") << none << none << 0 << 0 << false << none << false;
    // Built from kMaxParamCount, so that this row and the next follow the constant if it changes.
    // The bound itself is still accepted.
    QTest::newRow("count at the bound")
        << QByteArray("nb_param=\"" + QByteArray::number(kMaxParamCount) + "\"") << none << none
        << 0 << kMaxParamCount << false << none << false;
    // One above the bound is not cut down to the bound: the count becomes 0 and the mark is set.
    QTest::newRow("count above the bound")
        << QByteArray("nb_param=\"" + QByteArray::number(kMaxParamCount + 1) + "\"") << none << none
        << 0 << 0 << false << none << true;
    QTest::newRow("count -3") << QByteArray("nb_param=\"-3\"") << none << none << 0 << 0 << false
                              << none << true;
    // The number does not fit an int but must still be told apart from plain letters: this sets
    // the mark, "many" does not. The same digits in fx_version set no mark either.
    QTest::newRow("count 2147483648")
        << QByteArray("nb_param=\"2147483648\"") << none << none << 0 << 0 << false << none << true;
    // Wrapped, this becomes an entry N holding a nested vst and a comment, followed by an entry M.
    // What is inside an entry is skipped without a mark, whereas a comment between entries sets
    // one. The test compares the first record, so "inner" must not replace "N".
    QTest::newRow("nested element not looked at")
        << QByteArray("name=\"N\"><vst name=\"inner\"/><!-- c --></vst><vst name=\"M\"") << "N"
        << none << 0 << 0 << false << none << false;
}

void TestKelXml::readingRules()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(int, version);
    QFETCH(int, count);
    QFETCH(bool, chunk);
    QFETCH(QString, path);
    QFETCH(bool, errorMark);

    const KelListContent content = parseKelList(wrapList("<vst " + attributes + "/>"));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.errorMark, errorMark);
    // Ends the test here if nothing was read, since at(0) on an empty list would abort the whole
    // program.
    QVERIFY(!content.records.isEmpty());
    FxHeaderStruct expected;
    expected.name = name;
    expected.fx_id = id;
    expected.fx_version = version;
    expected.nb_param = count;
    expected.chunk = chunk;
    expected.fx_path = path;
    compareHeaders(content.records.at(0), expected);
}

// What lies between entries decides the mark, not the result: in each row with A and B both are
// read, whatever stands beside them.
void TestKelXml::children_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("errorMark");

    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    QTest::newRow("whitespace between")
        << QByteArray("\n \t<vst name=\"A\"/>\r\n  <vst name=\"B\"/>\n") << ab << false;
    QTest::newRow("comment between")
        << QByteArray("<vst name=\"A\"/><!-- a note --><vst name=\"B\"/>") << ab << true;
    QTest::newRow("processing instruction")
        << QByteArray("<vst name=\"A\"/><?tool run?><vst name=\"B\"/>") << ab << true;
    // The section holds just a space, yet it sets the mark, while the plain whitespace of the
    // first row does not. The reader therefore has to look at the kind of text and not merely at
    // whether it is blank.
    QTest::newRow("character data")
        << QByteArray("<vst name=\"A\"/><![CDATA[ ]]><vst name=\"B\"/>") << ab << true;
    QTest::newRow("text") << QByteArray("<vst name=\"A\"/>stray<vst name=\"B\"/>") << ab << true;
    QTest::newRow("other element")
        << QByteArray("<vst name=\"A\"/><plugin name=\"X\"/><vst name=\"B\"/>") << ab << true;
    // XML names are case-sensitive, so VST is a foreign element and X must not appear among the
    // names.
    QTest::newRow("upper-case VST")
        << QByteArray("<vst name=\"A\"/><VST name=\"X\"/><vst name=\"B\"/>") << ab << true;
    // A count out of range costs the entry its count but not its place in the list.
    QTest::newRow("bad count among good")
        << QByteArray("<vst name=\"A\"/><vst name=\"B\" nb_param=\"-1\"/>") << ab << true;
    QTest::newRow("empty root element") << QByteArray() << QStringList() << false;
}

void TestKelXml::children()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(bool, errorMark);

    const KelListContent content = parseKelList(wrapList(body));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QStringList actual;
    for (const FxHeaderStruct& record : content.records)
        actual << record.name;
    QCOMPARE(actual, names);
    QCOMPARE(content.errorMark, errorMark);
}

void TestKelXml::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<KelListContent::Status>("status");
    QTest::addColumn<QString>("where"); // "line:column" of a parse error, or the root found

    using S = KelListContent::Status;
    // Lines count from 1 and columns from 0, so an error at the very start is 1:0.
    QTest::newRow("empty file") << QByteArray() << S::NotWellFormed << "1:0";
    QTest::newRow("truncated") << QByteArray("<kel_vst_list>\n <vst name=\"A\"/>\n")
                               << S::NotWellFormed << "3:0";
    // The root tag takes 14 characters and the text up to A another 12, so the ampersand is the
    // 27th. The error shows at the 29th, the quote, where the reference should have ended in a
    // semicolon.
    QTest::newRow("unescaped ampersand")
        << QByteArray("<kel_vst_list><vst name=\"A&B\"/></kel_vst_list>") << S::NotWellFormed
        << "1:29";
    // Each root is 15 characters long, so the error is reported at 30, after the second one has
    // been read.
    QTest::newRow("two roots") << QByteArray("<kel_vst_list/><kel_vst_list/>") << S::NotWellFormed
                               << "1:30";
    // The length is given explicitly, because the zero bytes would otherwise end the literal after
    // four characters.
    QTest::newRow("binary") << QByteArray("FxCk\0\0\0\x10", 8) << S::NotWellFormed << "1:1";
    QTest::newRow("foreign root") << QByteArray("<plugins><vst name=\"A\"/></plugins>")
                                  << S::ForeignRoot << "plugins";
    QTest::newRow("upper-case root")
        << QByteArray("<KEL_VST_LIST/>") << S::ForeignRoot << "KEL_VST_LIST";
    QTest::newRow("declaration and empty root")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kel_vst_list/>") << S::Ok << "";
}

void TestKelXml::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(KelListContent::Status, status);
    QFETCH(QString, where);
    const KelListContent content = parseKelList(bytes);
    QCOMPARE(content.status, status);
    // A refused document hands over no records at all, so a caller cannot take a half-read list
    // for a whole one.
    if (status != KelListContent::Status::Ok)
        QVERIFY(content.records.isEmpty());
    if (status == KelListContent::Status::NotWellFormed) {
        QVERIFY(!content.errorText.isEmpty());
        QCOMPARE(QStringLiteral("%1:%2").arg(content.errorLine).arg(content.errorColumn), where);
    } else {
        // For a foreign root this is the name found. For an accepted document the expected value
        // is empty, so rootName is filled in just for the refusal.
        QCOMPARE(content.rootName, where);
        QVERIFY(content.errorText.isEmpty());
    }
}

void TestKelXml::writeAndReadFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The accented letter makes the path depend on QFile::encodeName, which must turn it into the
    // bytes that ReadFile and WriteFile expect.
    const QString path = dir.filePath(QStringLiteral("list é.kel"));
    // Kept in a variable because constData() points into this array, and the pointer is used by
    // several calls below.
    const QByteArray local = QFile::encodeName(path);
    DialogHelper dialogs;

    KelXml empty(&window);
    empty.WriteFile(local.constData());
    QVERIFY(empty.dataSaved());
    QCOMPARE(readBytes(path), QByteArray("<kel_vst_list/>\n"));
    KelXml emptyRead(&window);
    QVERIFY(emptyRead.ReadFile(local.constData()));
    QCOMPARE(emptyRead.rowCount(), 0);
    QVERIFY(emptyRead.dataSaved());

    KelXml model(&window);
    for (FxHeaderStruct* header : escapingHeaders())
        model.addVst(header);
    model.addVst(makeHeader(QStringLiteral("Last"), QStringLiteral("LAST"), 9, 3, true,
                            QStringLiteral("/opt/vst/last.so")));
    QVERIFY(!model.dataSaved());
    model.WriteFile(local.constData());
    QVERIFY(model.dataSaved());
    // The file holds exactly what serializeKelList returns, so the tests of that function also
    // cover what ends up on disk.
    QCOMPARE(readBytes(path), serializeKelList(model.headers()));
    QSignalSpy spy(&model, &KelXml::validHeader);
    // Loading an entry leaves the list unchanged and so must not mark it as unsaved, unlike the
    // addition that follows.
    model.loadVst(model.index(0));
    QVERIFY(model.dataSaved());
    // Added after the write, so the file still has three entries while the model now has four. The
    // reader below is therefore expected to show 3.
    model.addVst(makeHeader(QStringLiteral("More")));
    QVERIFY(!model.dataSaved());

    KelXml reader(&window);
    const QAbstractItemModelTester checker(&reader,
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&reader, &QAbstractItemModel::modelReset);
    QVERIFY(reader.ReadFile(local.constData()));
    // A read is announced as a single reset for the whole list, not as a row at a time.
    QCOMPARE(resets.count(), 1);
    QVERIFY(reader.dataSaved());
    QCOMPARE(reader.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        FxHeaderStruct expected = *model.headers().at(row);
        if (row == 1) // the characters the file cannot hold are gone, the rest survives
            expected.name =
                QStringLiteral("Tab\there\nline\rcr") + QString::fromUtf8("\xF0\x9F\x8E\xB9");
        compareHeaders(*reader.headers().at(row), expected);
    }
    reader.clearVst();
    QVERIFY(!reader.dataSaved());

    KEL_VERIFY_DIALOGS(dialogs);
    QVERIFY(dialogs.records().isEmpty());
}

// Reading replaces the list instead of adding to it: three entries become one, and reading the
// same file again still leaves one.
void TestKelXml::readReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one.kel"));
    QVERIFY(writeBytes(path, wrapList("<vst name=\"Only\"/>")));
    DialogHelper dialogs;

    KelXml model(&window);
    for (const char* name : {"A", "B", "C"})
        model.addVst(makeHeader(QString::fromLatin1(name)));
    model.ReadFile(QFile::encodeName(path).constData());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Only"));
    model.ReadFile(QFile::encodeName(path).constData());
    QCOMPARE(model.rowCount(), 1);
    KEL_VERIFY_DIALOGS(dialogs);
    QVERIFY(dialogs.records().isEmpty());
}

// A file with the mark set is still loaded: ReadFile returns true, the old entry is gone and the
// list counts as saved.
void TestKelXml::readWithErrorMark()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noted.kel"));
    // Two things are wrong here, the comment between entries and the count out of range, but the
    // user must see one message and not two.
    QVERIFY(writeBytes(path, wrapList("\n <vst name=\"A\"/>\n <!-- moved -->\n <vst name=\"B\" "
                                      "nb_param=\"99999999\"/>\n")));
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});

    KelXml model(&window);
    model.addVst(makeHeader(QStringLiteral("Old")));
    QVERIFY(model.ReadFile(QFile::encodeName(path).constData()));
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 1);
    verifyBox(dialogs.records().at(0), QStringLiteral("information"),
              QStringLiteral("Opening Vst List"),
              QStringLiteral("The program has dectected error in the file: ") + path);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.headers().at(0)->name, QStringLiteral("A"));
    QCOMPARE(model.headers().at(1)->name, QStringLiteral("B"));
    QCOMPARE(model.headers().at(1)->nb_param, 0);
    QVERIFY(model.dataSaved());
}

void TestKelXml::readRefused_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QByteArray>("bytes"); // written to `relative` unless null
    QTest::addColumn<bool>("unreadable");  // "Could not opening", else "not a valid kel file"
    QTest::addColumn<QString>("reason");   // empty: what the system says about the file

    // A null array means that no file is created. An empty reason marks the rows where the
    // expected text comes from the system.
    QTest::newRow("missing") << "absent.kel" << QByteArray() << true << "";
    QTest::newRow("parent is a file") << "plain/list.kel" << QByteArray() << true << "";
    QTest::newRow("a directory") << "folder" << QByteArray() << true << "";
    // The root tag is 14 characters and the entry 15, which gives column 29, the point where the
    // text stops without a closing tag.
    QTest::newRow("not well-formed")
        << "broken.kel" << QByteArray("<kel_vst_list><vst name=\"X\"/>") << false
        << "Line 1, column 29: Premature end of document.";
    QTest::newRow("foreign root") << "foreign.kel"
                                  << QByteArray("<plugins><vst name=\"X\"/></plugins>\n") << false
                                  << "The root element is <plugins>, not <kel_vst_list>.";
}

void TestKelXml::readRefused()
{
    QFETCH(QString, relative);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // These two are created for every row, since "plain/list.kel" needs a regular file in place of
    // a directory and "folder" needs a real directory.
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relative);
    if (!bytes.isNull())
        QVERIFY(writeBytes(path, bytes));
    // Opens the same path with QFile and takes its error string as the expected reason, so the
    // test does not depend on the wording or language of the system's messages. The open must
    // fail, or the row would prove nothing.
    if (reason.isEmpty()) {
        QFile probe(path);
        QVERIFY(!probe.open(QIODevice::ReadOnly));
        reason = probe.errorString();
    }
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});

    KelXml model(&window);
    model.addVst(makeHeader(QStringLiteral("Kept")));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QVERIFY(!model.ReadFile(QFile::encodeName(path).constData()));
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 1);
    const DialogRecord& box = dialogs.records().at(0);
    verifyBox(box, QStringLiteral("critical"), QStringLiteral("Opening Vst List"),
              unreadable ? QStringLiteral("Could not opening the file: ") + path
                         : QStringLiteral("The file: ") + path +
                               QStringLiteral(" is not a valid kel file"));
    QCOMPARE(box.informativeText, path + QStringLiteral("\n") + reason);
    // No reset and the old entry still there: the file has to be read and judged before the list
    // is touched.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.headers().at(0)->name, QStringLiteral("Kept"));
    QVERIFY(!model.dataSaved());
}

void TestKelXml::writeCannotOpen()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "x"));
    const QString path = dir.filePath(QStringLiteral("plain/list.kel")); // ENOTDIR
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});

    KelXml model(&window);
    model.addVst(makeHeader(QStringLiteral("A")));
    model.WriteFile(QFile::encodeName(path).constData());
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 1);
    verifyBox(dialogs.records().at(0), QStringLiteral("critical"),
              QStringLiteral("Saving Vst List"),
              QStringLiteral("Could not opening the file: ") + path);
    QCOMPARE(dialogs.records().at(0).informativeText, path + QStringLiteral("\nNot a directory"));
    QVERIFY(!model.dataSaved());
    // The file standing where a directory was needed must come through the failed save unchanged.
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

// A failed save must leave the saved flag as it was, so the test runs once from each starting
// value.
void TestKelXml::writeFailureKeepsFile_data()
{
    QTest::addColumn<bool>("savedBefore");
    QTest::newRow("unsaved list") << false;
    QTest::newRow("saved list") << true;
}

void TestKelXml::writeFailureKeepsFile()
{
    QFETCH(bool, savedBefore);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.kel"));
    const QByteArray old = "<kel_vst_list>\n <vst name=\"Old\"/>\n</kel_vst_list>\n";
    QVERIFY(writeBytes(path, old));

    KelXml model(&window);
    // More text than the disk has room for, so that a first write stops part-way.
    model.addVst(makeHeader(QString(200, u'n')));
    if (savedBefore) {
        // A successful save to another directory is what sets the flag to true. The file under
        // test is not touched by it.
        QTemporaryDir elsewhere;
        DialogHelper none;
        model.WriteFile(QFile::encodeName(elsewhere.filePath(QStringLiteral("a.kel"))).constData());
        KEL_VERIFY_DIALOGS(none);
        QVERIFY(model.dataSaved());
    }
    {
        // The limit lives in a block of its own and so is gone before the checks after it.
        FileSizeLimit full(64);
        QVERIFY(full.isActive());
        DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});
        model.WriteFile(QFile::encodeName(path).constData());
        KEL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(dialogs.records().size(), 1);
        const DialogRecord& box = dialogs.records().at(0);
        QCOMPARE(box.kind, QStringLiteral("critical"));
        QCOMPARE(box.title, QStringLiteral("Saving Vst List"));
        QCOMPARE(box.text, QStringLiteral("Could not write the file: ") + path);
        QCOMPARE(box.informativeText, path + QStringLiteral("\nFile too large"));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    }
    // The flag is neither set by the attempt nor cleared by its failure.
    QCOMPARE(model.dataSaved(), savedBefore);
    QCOMPARE(readBytes(path), old);
    // Hidden files are listed too, so that a partly written temporary file with a leading dot
    // would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("list.kel")});
}

// Found by fuzzing: Qt's stream reader lets a document type through anywhere, but XML allows one,
// before the root only.
void TestKelXml::doctypePlacement_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<KelListContent::Status>("status");

    using S = KelListContent::Status;
    QTest::newRow("before the root")
        << QByteArray("<!DOCTYPE kel_vst_list><kel_vst_list/>") << S::Ok;
    QTest::newRow("inside the root")
        << QByteArray("<kel_vst_list><!DOCTYPE k></kel_vst_list>") << S::NotWellFormed;
    // The misplaced document type outweighs the foreign root, so the reader has to go on to the
    // end of the document before it settles on a status.
    QTest::newRow("inside a foreign root")
        << QByteArray("<kt><!DOCTYPE _></kt>") << S::NotWellFormed;
    QTest::newRow("after the root")
        << QByteArray("<kel_vst_list/><!DOCTYPE b>") << S::NotWellFormed;
    QTest::newRow("two before the root")
        << QByteArray("<!DOCTYPE a><!DOCTYPE b><kel_vst_list/>") << S::NotWellFormed;
}

void TestKelXml::doctypePlacement()
{
    QFETCH(QByteArray, bytes);
    QFETCH(KelListContent::Status, status);
    const KelListContent content = parseKelList(bytes);
    QCOMPARE(content.status, status);
    // None of the rows contains an entry, so this holds for the accepted document as well as for
    // the refused ones.
    QVERIFY(content.records.isEmpty());
    QCOMPARE(content.errorText.isEmpty(), status == KelListContent::Status::Ok);
}

// Nesting hundreds of thousands deep: a document tree costs time growing with the square of the
// depth here (many minutes for this file), a stream reads it at once.
void TestKelXml::deepNesting_data()
{
    QTest::addColumn<QByteArray>("inside");
    QTest::addColumn<bool>("errorMark");

    constexpr int depth = 300000;
    // Each level adds 3 bytes to open and 4 to close, so 300000 levels make 2,100,000 bytes. A
    // reader that called itself once per level would also risk running out of stack here.
    const QByteArray nested =
        QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    // The same elements are ignored inside an entry and set the mark beside one, so both ways of
    // skipping a subtree are tried at full depth.
    QTest::newRow("inside an entry") << "<vst name=\"A\">" + nested + "</vst>" << false;
    QTest::newRow("beside an entry") << "<vst name=\"A\"/>" + nested << true;
}

void TestKelXml::deepNesting()
{
    QFETCH(QByteArray, inside);
    QFETCH(bool, errorMark);
    const KelListContent content = parseKelList(wrapList(inside));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(content.records.at(0).name, QStringLiteral("A"));
    QCOMPARE(content.errorMark, errorMark);
}

// The include after this line brings in the moc output, which is needed because the Q_OBJECT class
// is declared in a source file and not in a header.
KEL_TEST_MAIN(TestKelXml)
#include "tst_kelxml.moc"
