/*
 * Tests the list model KelXml and the two functions under it, serializeKelList and parseKelList,
 * which turn vst entries into XML bytes and back. The upper tests work on bytes in memory: exact
 * output, round trips, and tables of small documents with the records and the error mark each must
 * give. The lower ones go through ReadFile and WriteFile in temporary folders and check the
 * message boxes, the list kept after a failure and the saved flag. Expected and actual entries
 * meet in compareHeaders, which compares parameter tables as text. Helpers build entries on the
 * heap, so a test either hands them to a model or deletes them itself.
 */
#include "dialoghelper.h"
#include "filesizelimit.h"
#include "kelxml.h"
#include "testhelpers.h"
#include "testmain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace {

// Returns a new entry on the heap. Tests that pass it to addVst do not delete it; tests that put
// it in a plain list for serializeKelList end with qDeleteAll. The program count and the table are
// not set here, so they keep the struct's defaults: count unknown (-1) and no table.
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

// One row of a table as text, so that a difference shows which field of which row differs.
QString describe(const paramStruct& p)
{
    // The texts come first and the numbers after them, an order of its own that differs from the
    // argument order of row().
    QStringList fields{p.name, p.label, p.display};
    // Nine significant digits tell any two floats apart, so equal text means equal values, while
    // QCOMPARE on floats accepts a small difference. The mode is cast because the braced list
    // needs one type.
    for (float f : {p.now, float(p.mode), p.min, p.max, p.mid, p.dev, p.val})
        fields << QString::number(f, 'g', 9);
    return fields.join(u'|');
}

// A table without rows gives an empty list, which is how the reading tests express that an entry
// has no table.
QStringList describeTable(const Recipe& table)
{
    QStringList rows;
    for (const paramStruct& p : table.params)
        rows << describe(p);
    return rows;
}

// Builds a row with the arguments in the member order of paramStruct, where the current value
// comes last, after the texts. Its default of 0 is also what a new row holds, so expected rows
// that leave it out match rows filled by the reader.
paramStruct row(const QString& name, qint32 mode, float min, float max, float mid, float dev,
                float val, float now = 0.0f, const QString& label = QString(),
                const QString& display = QString())
{
    return paramStruct{name, mode, min, max, mid, dev, val, label, display, now};
}

// QCOMPARE returns from the function it stands in, so a difference ends this helper and not the
// test that called it. That test is marked as failed but runs on, and fields below the first
// difference are not reported.
void compareHeaders(const FxHeaderStruct& actual, const FxHeaderStruct& expected)
{
    // Count and table come first, as the fields the one-line form does not carry.
    QCOMPARE(actual.nb_program, expected.nb_program);
    QCOMPARE(describeTable(actual.table), describeTable(expected.table));
    QCOMPARE(actual.name, expected.name);
    QCOMPARE(actual.fx_id, expected.fx_id);
    QCOMPARE(actual.fx_version, expected.fx_version);
    QCOMPARE(actual.nb_param, expected.nb_param);
    QCOMPARE(actual.chunk, expected.chunk);
    QCOMPARE(actual.fx_path, expected.fx_path);
}

// Puts a body straight between the root tags, with no whitespace added, so that a test decides
// exactly which nodes stand beside the entries. An empty body gives a start and an end tag, not
// the self-closed root.
QByteArray wrapList(const QByteArray& body)
{
    return "<kel_vst_list>" + body + "</kel_vst_list>";
}

// Two entries whose texts hold every character that needs escaping, one that UTF-8 needs two
// bytes for, one above U+FFFF, and characters the file cannot hold.
QList<FxHeaderStruct*> escapingHeaders()
{
    const QString keys = QString::fromUtf8("\xF0\x9F\x8E\xB9"); // U+1F3B9
    QString dropped;
    dropped += QChar(0x0001);
    // The character after it is 0xFFFE and not a low surrogate, so the half pair stays unpaired
    // inside the finished name.
    dropped += QChar(0xD800); // a high surrogate with no low one after it
    dropped += QChar(0xFFFE);
    return {makeHeader(QString::fromUtf8("Piano \"Grand\" & <Co> \xC3\xA9'"),
                       QStringLiteral("Ab<>"), 258, 12, true,
                       QStringLiteral("/usr/lib/vst/a&b.so")),
            makeHeader(QStringLiteral("Tab\there\nline\rcr") + dropped + keys,
                       QStringLiteral("XYZW"), -3, 0, false)};
}

// An entry read from a library: three parameters of the three modes, texts that need escaping,
// values whose shortest text is in both notations, and a known program count.
FxHeaderStruct* tableHeader()
{
    // The count of 3 has to agree with the three rows below, because the reader sizes a table by
    // nb_param and takes indexes 0 to 2.
    FxHeaderStruct* header = makeHeader(QStringLiteral("Synth & Co"), QStringLiteral("AbCd"), 3, 3,
                                        false, QStringLiteral("/usr/lib/vst/synth.so"));
    header->nb_program = 1;
    // The degree sign and the C are separate literals because a hex escape takes in all hex digits
    // that follow, and C is one. The value 1e-05 is written with an exponent, and one third
    // becomes 0.33333334, the shortest text that reads back as the same float.
    header->table.params = {
        row(QStringLiteral("Cutoff \"Hi\""), Normal, 0.0f, 1.0f, 0.25f, 0.1f, 0.0f, 0.125f,
            QStringLiteral("kHz"), QStringLiteral("1.20")),
        row(QStringLiteral("Temp"), Constant, 0.0f, 1.0f, 0.5f, 0.01f, 1e-05f, 1.0f,
            QString::fromUtf8("\xC2\xB0"
                              "C"),
            QStringLiteral("-6.0")),
        row(QStringLiteral("Tab\there"), Uniform, 0.2f, 0.8f, 0.5f, 0.01f, 0.0f, 1.0f / 3.0f)};
    return header;
}

// The entries as a reader that knows only the one-line form reads them, through the document tree:
// the root's "vst" children and their six attributes, nothing inside them.
QList<FxHeaderStruct> readLikeOneLineReader(const QByteArray& bytes, bool* errorMark)
{
    QList<FxHeaderStruct> records;
    QDomDocument document;
    // The default way of loading drops text made of whitespace alone, so line breaks and
    // indentation between entries do not show up as children below.
    if (!document.setContent(bytes))
        return records;
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement e = node.toElement();
        // Comments and text turn into a null element here and count as errors just like foreign
        // tags. Children of an entry are not visited, which is why param elements pass without a
        // mark.
        if (e.isNull() || e.tagName() != u"vst") {
            *errorMark = true;
            continue;
        }
        FxHeaderStruct r;
        r.name = e.attribute(QStringLiteral("name"));
        r.fx_id = e.attribute(QStringLiteral("fx_id"));
        // toInt gives 0 for a missing or unreadable number, with no mark set.
        r.fx_version = e.attribute(QStringLiteral("fx_version")).toInt();
        r.nb_param = e.attribute(QStringLiteral("nb_param")).toInt();
        // A missing attribute, an empty one, 0 and false in any letter case mean no; any other
        // text means yes.
        const QString chunk = e.attribute(QStringLiteral("chunk")).toLower();
        r.chunk = !(chunk.isEmpty() || chunk == u"0" || chunk == u"false");
        r.fx_path = e.attribute(QStringLiteral("fx_path"));
        records.append(r);
    }
    return records;
}

// Lets a test hold an index one past the end, as a view might after the list shrank.
class OpenKelXml : public KelXml
{
public:
    using KelXml::KelXml;
    using QAbstractItemModel::createIndex;
};

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a slot from the one with
// the same name plus _data, so the two names have to change together. Such a test body runs once
// for each row.
class TestKelXml : public QObject
{
    Q_OBJECT
private slots:
    void newModel();
    void addShowsNames();
    void clearResets();
    void loadVstEmitsRecord();
    void serializeEmpty();
    void serializeEscaping();
    void roundTrip();
    void serializeTables();
    void roundTripTables();
    void oneLineReaderReadsTables();
    void tableReading_data();
    void tableReading();
    void valueTexts_data();
    void valueTexts();
    void programCount_data();
    void programCount();
    void readingRules_data();
    void readingRules();
    void children_data();
    void children();
    void refusals_data();
    void refusals();

    void writeAndReadFiles();
    void readReplaces();
    void readWithErrorMark();
    void readBadRowsSaysWhich();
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
    // Passed to the constructor of each model. The models are locals of a test, so they are gone
    // before this widget is destroyed with the test object.
    QWidget window;
};

void TestKelXml::newModel()
{
    KelXml model(&window);
    QCOMPARE(model.rowCount(), 0);
    // A new list counts as not saved although it is empty.
    QVERIFY(!model.dataSaved());
    // There is no row 0 yet, so the request has to end in an invalid value and not in an access to
    // the empty list.
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
}

void TestKelXml::addShowsNames()
{
    OpenKelXml model(&window);
    // The checker listens to the model's signals and looks at its structure after each change, so
    // it has to exist before the first entry is added. In this mode a broken rule counts as a test
    // failure.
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
    // The list is flat: asked for the children of an entry, the model has to say 0 and not the
    // length of the list.
    QCOMPARE(model.rowCount(model.index(0)), 0);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(!model.dataSaved());
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Synth"));
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("Synth"));
    // An entry with an empty name still gives a valid value holding an empty string. Only a
    // missing row or an unsupported role gives an invalid one.
    const QVariant empty = model.data(model.index(2));
    QVERIFY(empty.isValid());
    QCOMPARE(empty.toString(), QString());
    // Names are given for display only, so editing and tooltips get nothing, which fits the
    // missing editable flag checked below.
    for (int role :
         {int(Qt::ToolTipRole), int(Qt::DecorationRole), int(Qt::EditRole), int(Qt::UserRole)})
        QVERIFY2(!model.data(model.index(0), role).isValid(), qPrintable(QString::number(role)));
    // Rows run from 0 to 2 here, so row 3 is the first one past the end. The index comes from
    // createIndex because it must look valid and still point at nothing.
    QVERIFY(!model.data(model.createIndex(3, 0)).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsEditable));
}

void TestKelXml::clearResets()
{
    KelXml model(&window);
    const QAbstractItemModelTester checker(&model,
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Clearing a list that is already empty still sends one reset and leaves the list unsaved.
    model.clearVst();
    QCOMPARE(resets.count(), 1);
    QVERIFY(!model.dataSaved());

    model.addVst(makeHeader(QStringLiteral("A")));
    model.addVst(makeHeader(QStringLiteral("B")));
    model.clearVst();
    // The two additions were inserts and add no reset: one from the first clear, one from this.
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.headers().isEmpty());
}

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
    // The signal carries the model's own pointer and not a copy, so a receiver sees the entry as
    // the list holds it and must not delete it. Comparing addresses checks this, which comparing
    // fields could not.
    QCOMPARE(emitted, model.headers().at(2));
    QCOMPARE(emitted->name, QStringLiteral("C"));
    QCOMPARE(emitted->fx_path, QStringLiteral("/p/C"));

    // Row 3 of three entries and an invalid index are both ignored: the signal count stays at 1
    // and the list is unchanged.
    model.loadVst(model.createIndex(3, 0));
    model.loadVst(QModelIndex());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(model.rowCount(), 3);
}

void TestKelXml::serializeEmpty()
{
    // The root closes itself, there is no XML declaration, and the file ends with a line break.
    QCOMPARE(serializeKelList({}), QByteArray("<kel_vst_list/>\n"));
}

void TestKelXml::serializeEscaping()
{
    const QList<FxHeaderStruct*> headers = escapingHeaders();
    // Tab, line feed and carriage return are written as numbers because an XML reader turns the
    // raw characters inside an attribute into spaces. The apostrophe stays as it is since the
    // attributes use double quotes. The control character, the lone surrogate and 0xFFFE leave no
    // trace between cr and the next character.
    const QByteArray expected =
        "<kel_vst_list>\n"
        " <vst name=\"Piano &quot;Grand&quot; &amp; &lt;Co&gt; \xC3\xA9'\" fx_id=\"Ab&lt;&gt;\" "
        "fx_version=\"258\" nb_param=\"12\" chunk=\"1\" fx_path=\"/usr/lib/vst/a&amp;b.so\"/>\n"
        " <vst name=\"Tab&#9;here&#10;line&#13;cr\xF0\x9F\x8E\xB9\" fx_id=\"XYZW\" "
        "fx_version=\"-3\" nb_param=\"0\" chunk=\"0\" fx_path=\"\"/>\n"
        "</kel_vst_list>\n";
    const QByteArray actual = serializeKelList(headers);
    // The entries go before the comparison, since a failing QCOMPARE leaves the function at once.
    qDeleteAll(headers);
    QCOMPARE(actual, expected);
}

void TestKelXml::roundTrip()
{
    const QList<FxHeaderStruct*> headers = escapingHeaders();
    const KelListContent content = parseKelList(serializeKelList(headers));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QVERIFY(!content.errorMark);
    QCOMPARE(content.records.size(), 2);
    compareHeaders(content.records.at(0), *headers.at(0));
    // A copy, because only the expected name changes: it loses the three characters that XML
    // cannot hold, while the character above U+FFFF survives as a whole surrogate pair.
    FxHeaderStruct second = *headers.at(1);
    second.name = QStringLiteral("Tab\there\nline\rcr") + QString::fromUtf8("\xF0\x9F\x8E\xB9");
    compareHeaders(content.records.at(1), second);
    qDeleteAll(headers);
}

void TestKelXml::serializeTables()
{
    FxHeaderStruct* known = makeHeader(QStringLiteral("No params"), QStringLiteral("Zero"), 1, 0);
    // Four programs but no parameters: the count has to be written although there is no table, so
    // the entry stays on one line with nb_program as its last attribute.
    known->nb_program = 4;
    const QList<FxHeaderStruct*> headers{tableHeader(), makeHeader(QStringLiteral("Plain")), known};
    // Three shapes of entry in one file. With a table, the entry opens, holds one param line per
    // row with indexes from 0, and closes again. With a known program count only, it gets the
    // attribute and stays on one line. With neither, as for Plain, nb_program is missing
    // altogether, because the unknown count of -1 is not written.
    const QByteArray expected =
        "<kel_vst_list>\n"
        " <vst name=\"Synth &amp; Co\" fx_id=\"AbCd\" fx_version=\"3\" nb_param=\"3\" chunk=\"0\" "
        "fx_path=\"/usr/lib/vst/synth.so\" nb_program=\"1\">\n"
        "  <param index=\"0\" name=\"Cutoff &quot;Hi&quot;\" label=\"kHz\" display=\"1.20\" "
        "now=\"0.125\" mode=\"normal\" min=\"0\" max=\"1\" mid=\"0.25\" dev=\"0.1\" val=\"0\"/>\n"
        "  <param index=\"1\" name=\"Temp\" label=\"\xC2\xB0"
        "C\" display=\"-6.0\" now=\"1\" "
        "mode=\"constant\" min=\"0\" max=\"1\" mid=\"0.5\" dev=\"0.01\" val=\"1e-05\"/>\n"
        "  <param index=\"2\" name=\"Tab&#9;here\" label=\"\" display=\"\" now=\"0.33333334\" "
        "mode=\"uniform\" min=\"0.2\" max=\"0.8\" mid=\"0.5\" dev=\"0.01\" val=\"0\"/>\n"
        " </vst>\n"
        " <vst name=\"Plain\" fx_id=\"ABCD\" fx_version=\"1\" nb_param=\"8\" chunk=\"0\" "
        "fx_path=\"\"/>\n"
        " <vst name=\"No params\" fx_id=\"Zero\" fx_version=\"1\" nb_param=\"0\" chunk=\"0\" "
        "fx_path=\"\" nb_program=\"4\"/>\n"
        "</kel_vst_list>\n";
    const QByteArray actual = serializeKelList(headers);
    qDeleteAll(headers);
    QCOMPARE(actual, expected);
}

void TestKelXml::roundTripTables()
{
    QList<FxHeaderStruct*> headers = escapingHeaders();
    // Placed at 1, the table entry pushes the entry with the unstorable characters to position 2,
    // which the loop below relies on.
    headers.insert(1, tableHeader());
    // Values whose text is easy to get wrong by one unit in the last place, and the extremes.
    FxHeaderStruct* awkward = makeHeader(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), {}, 0, 5, true);
    // Zero is a known count and must come back as 0, not as the -1 that stands for unknown.
    awkward->nb_program = 0;
    // nextafter gives the direct neighbour of a float, so a text with too few digits would read
    // back as 0.1 or 1 and fail. denorm_min is the smallest positive float there is, and min() the
    // smallest with full precision.
    const float justAbove = std::nextafter(0.1f, 1.0f);
    const float least = std::numeric_limits<float>::denorm_min();
    const float smallest = std::numeric_limits<float>::min();
    const float belowOne = std::nextafter(1.0f, 0.0f);
    // Five rows for a count of 5. All numbers stay within 0 to 1 and min does not exceed max, or
    // the reader would refuse the row; row b has both at 0.7, since equal bounds are allowed. The
    // negative zero has to keep its sign as well.
    awkward->table.params = {
        row(QStringLiteral("a"), Normal, least, belowOne, justAbove, smallest, -0.0f, least),
        row(QStringLiteral("b"), Constant, 0.7f, 0.7f, 0.9999999f, 1.0f, belowOne, justAbove,
            QString::fromUtf8("\xF0\x9F\x8E\xB9 <&>"), QStringLiteral("\"q\"\n")),
        Recipe::newRow(), Recipe::newRow(QStringLiteral("d")), Recipe::newRow()};
    headers.append(awkward);

    const QByteArray bytes = serializeKelList(headers);
    const KelListContent content = parseKelList(bytes);
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QVERIFY(!content.errorMark);
    QCOMPARE(content.records.size(), headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        FxHeaderStruct expected = *headers.at(i);
        if (i == 2) // the characters the file cannot hold are gone
            expected.name =
                QStringLiteral("Tab\there\nline\rcr") + QString::fromUtf8("\xF0\x9F\x8E\xB9");
        compareHeaders(content.records.at(i), expected);
    }
    // Writing what was read gives the same bytes again. The characters were lost in the first
    // writing, so a second pass has nothing left to change. The records are copied to the heap
    // because the writer takes a list of pointers.
    QList<FxHeaderStruct*> again;
    for (const FxHeaderStruct& r : content.records)
        again.append(new FxHeaderStruct(r));
    QCOMPARE(serializeKelList(again), bytes);
    qDeleteAll(again);
    qDeleteAll(headers);
}

void TestKelXml::oneLineReaderReadsTables()
{
    // The entry with a table stands between two plain ones, so that a reader thrown off by its
    // param lines would also lose or spoil the entry after it.
    const QList<FxHeaderStruct*> headers{makeHeader(QStringLiteral("Before")), tableHeader(),
                                         makeHeader(QStringLiteral("After"), QStringLiteral("Aftr"),
                                                    -7, 2, true, QStringLiteral("/a.so"))};
    const QByteArray bytes = serializeKelList(headers);
    bool errorMark = false;
    const QList<FxHeaderStruct> records = readLikeOneLineReader(bytes, &errorMark);
    QVERIFY(!errorMark);
    QCOMPARE(records.size(), headers.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        FxHeaderStruct expected = *headers.at(i);
        // The old form knows neither field, so the expected entry gets the defaults of a new
        // struct. The six attributes have to match unchanged.
        expected.nb_program = -1;
        expected.table = Recipe();
        compareHeaders(records.at(i), expected);
    }
    qDeleteAll(headers);
}

void TestKelXml::tableReading_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QStringList>("table"); // empty: the entry has no table
    QTest::addColumn<bool>("errorMark");

    const QByteArray full = "name=\"Q\" label=\"Hz\" display=\"440\" now=\"0.5\" mode=\"normal\" "
                            "min=\"0.25\" max=\"0.75\" mid=\"0.5\" dev=\"0.125\" val=\"0.375\"";
    // All numbers here are sums of powers of two and so exact as floats, and apart from mid they
    // differ from those of a new row. A value that was skipped would therefore show.
    const QString fullRow =
        describe(row("Q", Normal, 0.25f, 0.75f, 0.5f, 0.125f, 0.375f, 0.5f, "Hz", "440"));
    // A new row is uniform from 0 to 1 with mid 0.5, dev 0.01 and the rest at 0. The reader puts
    // it wherever an index has no usable element.
    const QString fresh = describe(Recipe::newRow());
    const QString kept = describe(Recipe::newRow(QStringLiteral("Kept")));
    const QByteArray keptElement = "<param index=\"1\" name=\"Kept\"/>";

    // The index decides the place, not the order of elements or attributes: index 2 arrives first
    // and index 0 last. Index 1 has no element and becomes a new row, without a mark.
    QTest::newRow("indexes in any order, one missing")
        << 3 << "<param index=\"2\" " + full + "/><param " + full + " index=\"0\"/>"
        << QStringList{fullRow, fresh, fullRow} << false;
    QTest::newRow("only an index")
        << 2 << QByteArray("<param index=\"1\"/>") << QStringList{fresh, fresh} << false;
    QTest::newRow("other attributes and text ignored")
        << 2 << QByteArray("<param index=\"1\" name=\"Kept\" colour=\"red\">text</param>")
        << QStringList{fresh, kept} << false;
    // Without a single param child the entry gets no table at all, not two new rows.
    QTest::newRow("no param elements") << 2 << QByteArray() << QStringList() << false;
    QTest::newRow("nested deeper, not looked at")
        << 2 << QByteArray("<group><param index=\"0\" name=\"Deep\"/></group>") << QStringList()
        << false;
    // With a count of 2 only 0 and 1 are valid indexes. A bad one sets the mark and drops its own
    // element; the element after it is still read.
    for (const char* index : {"2", "-1", "x", "", " 1x"}) {
        QTest::addRow("index \"%s\"", index)
            << 2 << "<param index=\"" + QByteArray(index) + "\" name=\"Bad\"/>" + keptElement
            << QStringList{fresh, kept} << true;
    }
    QTest::newRow("no index") << 2 << "<param name=\"Bad\"/>" + keptElement
                              << QStringList{fresh, kept} << true;
    // The first usable element of an index wins, and the second only sets the mark.
    QTest::newRow("second of an index") << 2 << keptElement + "<param index=\"1\" name=\"Second\"/>"
                                        << QStringList{fresh, kept} << true;
    // A refused element does not use up its index: the row with the unknown mode is dropped, the
    // next element for index 1 is taken, and the mark stays set.
    QTest::newRow("left out, then a good one for its index")
        << 2 << "<param index=\"1\" mode=\"gauss\"/>" + keptElement << QStringList{fresh, kept}
        << true;
    // Mode names are matched exactly, so a capital letter or an empty text drops the row.
    for (const char* mode : {"gauss", "Normal", ""}) {
        QTest::addRow("mode \"%s\"", mode)
            << 2 << "<param index=\"0\" mode=\"" + QByteArray(mode) + "\"/>" + keptElement
            << QStringList{fresh, kept} << true;
    }
    QTest::newRow("every mode")
        << 3
        << QByteArray("<param index=\"0\" mode=\"constant\"/><param index=\"1\" mode=\"normal\"/>"
                      "<param index=\"2\" mode=\"uniform\"/>")
        << QStringList{describe(row({}, Constant, 0, 1, 0.5f, 0.01f, 0)),
                       describe(row({}, Normal, 0, 1, 0.5f, 0.01f, 0)), fresh}
        << false;
    // Both numbers are valid alone, but 0.6 lies above 0.4, so the whole row is replaced by a new
    // one and neither value is kept.
    QTest::newRow("min above max")
        << 2 << "<param index=\"0\" min=\"0.6\" max=\"0.4\"/>" + keptElement
        << QStringList{fresh, kept} << true;
    // The bounds are compared after missing ones are filled from the new row: min 1 meets max 1,
    // and equal bounds pass. The mid of 0.5 now lies outside them, which is no error.
    QTest::newRow("min above the new-row max")
        << 2 << QByteArray("<param index=\"0\" min=\"1\"/>")
        << QStringList{describe(row({}, Uniform, 1, 1, 0.5f, 0.01f, 0)), fresh} << false;
    QTest::newRow("max below the new-row min")
        << 2 << QByteArray("<param index=\"0\" max=\"0\"/>")
        << QStringList{describe(row({}, Uniform, 0, 0, 0.5f, 0.01f, 0)), fresh} << false;
    // Index 5 is out of range for a count of 2, and 2 is no value from 0 to 1. With no usable
    // element left the entry has no table, rather than one made of new rows.
    QTest::newRow("every element left out")
        << 2 << QByteArray("<param index=\"5\"/><param index=\"0\" now=\"2\"/>") << QStringList()
        << true;
    // A count of 0 leaves no valid index, so even index 0 sets the mark.
    QTest::newRow("entry without parameters")
        << 0 << QByteArray("<param index=\"0\"/>") << QStringList() << true;
}

void TestKelXml::tableReading()
{
    QFETCH(int, count);
    QFETCH(QByteArray, params);
    QFETCH(QStringList, table);
    QFETCH(bool, errorMark);

    // The second entry shows that reading goes on properly after the first one's children and that
    // no rows leak into it.
    const KelListContent content =
        parseKelList(wrapList("<vst name=\"A\" nb_param=\"" + QByteArray::number(count) + "\">" +
                              params + "</vst><vst name=\"B\"/>"));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.errorMark, errorMark);
    QCOMPARE(content.records.size(), 2);
    QCOMPARE(content.records.at(0).nb_param, count);
    QCOMPARE(describeTable(content.records.at(0).table), table);
    QVERIFY(!content.records.at(1).hasTable());
}

void TestKelXml::valueTexts_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<float>("value");

    // The same limits of 0 and 1 hold for all six numbers. NaN needs its own row because
    // comparisons with it are false, so a test for below 0 or above 1 would not catch it.
    for (const char* name : {"now", "min", "max", "mid", "dev", "val"}) {
        QTest::addRow("%s 1.5", name) << QByteArray(name) << QByteArray("1.5") << false << 0.0f;
        QTest::addRow("%s -0.25", name) << QByteArray(name) << QByteArray("-0.25") << false << 0.0f;
        QTest::addRow("%s nan", name) << QByteArray(name) << QByteArray("nan") << false << 0.0f;
    }
    // The notation is tested on one attribute only, and valueTexts reads accepted values back from
    // that one.
    const QByteArray now = "now";
    QTest::newRow("0") << now << QByteArray("0") << true << 0.0f;
    QTest::newRow("1") << now << QByteArray("1") << true << 1.0f;
    QTest::newRow("-0") << now << QByteArray("-0") << true << -0.0f;
    QTest::newRow("1.0") << now << QByteArray("1.0") << true << 1.0f;
    // 1e-45 lies closer to the smallest positive float, about 1.4e-45, than to 0, so it has to
    // read as that and not be refused as too small.
    QTest::newRow("1e-45") << now << QByteArray("1e-45") << true
                           << std::numeric_limits<float>::denorm_min();
    QTest::newRow("12.5e-2") << now << QByteArray("12.5e-2") << true << 0.125f;
    // The nearest float to 1.0000001 is the one right after 1, about 1.00000012, so it is above
    // the limit and does not round down to 1.
    QTest::newRow("just above 1") << now << QByteArray("1.0000001") << false << 0.0f;
    QTest::newRow("inf") << now << QByteArray("inf") << false << 0.0f;
    QTest::newRow("-nan") << now << QByteArray("-nan") << false << 0.0f;
    // From here on come spellings that looser number readers accept: a sign, spaces around the
    // digits, a decimal comma, hexadecimal. The file takes plain decimal notation only,
    // independent of the locale.
    QTest::newRow("plus sign") << now << QByteArray("+0.5") << false << 0.0f;
    QTest::newRow("space before") << now << QByteArray(" 0.5") << false << 0.0f;
    QTest::newRow("space after") << now << QByteArray("0.5 ") << false << 0.0f;
    QTest::newRow("comma") << now << QByteArray("0,5") << false << 0.0f;
    QTest::newRow("hexadecimal") << now << QByteArray("0x1p-1") << false << 0.0f;
    QTest::newRow("dot alone") << now << QByteArray(".") << false << 0.0f;
    QTest::newRow("empty") << now << QByteArray() << false << 0.0f;
    // U+0660 is a digit zero to Unicode, but only the ASCII digits count.
    QTest::newRow("Arabic-Indic digit") << now << QByteArray("\xD9\xA0") << false << 0.0f;
    // Extra digits are rounded and not refused: seventy fives after the point give 0.5555556.
    QTest::newRow("more digits than a float holds")
        << now << "0." + QByteArray(70, '5') << true << 0.5555556f;
}

void TestKelXml::valueTexts()
{
    QFETCH(QByteArray, attribute);
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(float, value);

    const KelListContent content = parseKelList(wrapList("<vst nb_param=\"1\"><param index=\"0\" " +
                                                         attribute + "=\"" + text + "\"/></vst>"));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.errorMark, !accepted);
    QCOMPARE(content.records.size(), 1);
    const FxHeaderStruct& r = content.records.at(0);
    // The entry has a single row. If its value is refused the row goes, and with it the whole
    // table, so having a table and having no mark amount to the same thing here.
    QCOMPARE(r.hasTable(), accepted);
    if (accepted) {
        QCOMPARE(r.table.params.at(0).now, value);
        // -0 and 0 compare as equal, so only the sign bit shows whether the minus survived.
        QCOMPARE(std::signbit(r.table.params.at(0).now), std::signbit(value));
    }
}

void TestKelXml::programCount_data()
{
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<int>("programs");
    QTest::addColumn<bool>("errorMark");

    // A missing count and a refused one both read as -1; only the mark tells them apart. The entry
    // itself is kept in either case.
    QTest::newRow("missing") << QByteArray() << -1 << false;
    QTest::newRow("4") << QByteArray("nb_program=\"4\"") << 4 << false;
    QTest::newRow("0") << QByteArray("nb_program=\"0\"") << 0 << false;
    QTest::newRow("2147483647") << QByteArray("nb_program=\"2147483647\"") << 2147483647 << false;
    // The value that means unknown in memory is not accepted as text, since a count starts at 0.
    QTest::newRow("-1") << QByteArray("nb_program=\"-1\"") << -1 << true;
    // One more than the largest 32-bit int has to be refused and must not wrap around to a
    // negative count.
    QTest::newRow("2147483648") << QByteArray("nb_program=\"2147483648\"") << -1 << true;
    QTest::newRow("letters") << QByteArray("nb_program=\"many\"") << -1 << true;
    QTest::newRow("empty") << QByteArray("nb_program=\"\"") << -1 << true;
}

void TestKelXml::programCount()
{
    QFETCH(QByteArray, attribute);
    QFETCH(int, programs);
    QFETCH(bool, errorMark);
    const KelListContent content =
        parseKelList(wrapList("<vst name=\"A\" nb_param=\"2\" " + attribute + "/>"));
    QCOMPARE(content.status, KelListContent::Status::Ok);
    QCOMPARE(content.errorMark, errorMark);
    QCOMPARE(content.records.size(), 1);
    QCOMPARE(content.records.at(0).nb_program, programs);
    QCOMPARE(content.records.at(0).nb_param, 2);
}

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

    const QString none;
    // Missing attributes are no error: texts are empty, numbers 0 and chunk false.
    QTest::newRow("no attributes")
        << QByteArray() << none << none << 0 << 0 << false << none << false;
    QTest::newRow("all six, any order")
        << QByteArray("fx_path=\"/x.so\" chunk=\"1\" nb_param=\"5\" fx_version=\"7\" "
                      "fx_id=\"WXYZ\" name=\"N\"")
        << "N"
        << "WXYZ" << 7 << 5 << true << "/x.so" << false;
    QTest::newRow("other attributes ignored") << QByteArray("name=\"N\" colour=\"red\"") << "N"
                                              << none << 0 << 0 << false << none << false;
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
    // A version that is no whole number, has letters after it or does not fit an int reads as 0
    // without a mark. Negative versions are valid.
    QTest::newRow("version letters")
        << QByteArray("fx_version=\"abc\"") << none << none << 0 << 0 << false << none << false;
    QTest::newRow("version -3") << QByteArray("fx_version=\"-3\"") << none << none << -3 << 0
                                << false << none << false;
    QTest::newRow("version 2147483647") << QByteArray("fx_version=\"2147483647\"") << none << none
                                        << 2147483647 << 0 << false << none << false;
    QTest::newRow("version 2147483648") << QByteArray("fx_version=\"2147483648\"") << none << none
                                        << 0 << 0 << false << none << false;
    QTest::newRow("version 12abc")
        << QByteArray("fx_version=\"12abc\"") << none << none << 0 << 0 << false << none << false;
    // The count has two kinds of bad text. Letters give 0 silently, as for the version, but a
    // number outside 0 to kMaxParamCount gives 0 and sets the mark, even when it is too large for
    // an int.
    QTest::newRow("count letters")
        << QByteArray("nb_param=\"many\"") << none << none << 0 << 0 << false << none << false;
    // The bound itself is still allowed; one more is not.
    QTest::newRow("count at the bound")
        << QByteArray("nb_param=\"" + QByteArray::number(kMaxParamCount) + "\"") << none << none
        << 0 << kMaxParamCount << false << none << false;
    QTest::newRow("count above the bound")
        << QByteArray("nb_param=\"" + QByteArray::number(kMaxParamCount + 1) + "\"") << none << none
        << 0 << 0 << false << none << true;
    QTest::newRow("count -3") << QByteArray("nb_param=\"-3\"") << none << none << 0 << 0 << false
                              << none << true;
    QTest::newRow("count 2147483648")
        << QByteArray("nb_param=\"2147483648\"") << none << none << 0 << 0 << false << none << true;
    // The text closes the first tag by itself, so the document ends up with two entries, N and M.
    // The vst and the comment inside N are passed over without a mark, while the same nodes
    // directly under the root would count.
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
    // Not a count of 1, because the last row yields two entries. Only the first is compared.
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

void TestKelXml::children_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("errorMark");

    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    // Spaces, tabs and line breaks are the only thing allowed between entries without a mark.
    QTest::newRow("whitespace between")
        << QByteArray("\n \t<vst name=\"A\"/>\r\n  <vst name=\"B\"/>\n") << ab << false;
    // Whatever else stands between entries sets the mark and is skipped; both entries are still
    // read, in their order.
    QTest::newRow("comment between")
        << QByteArray("<vst name=\"A\"/><!-- a note --><vst name=\"B\"/>") << ab << true;
    QTest::newRow("processing instruction")
        << QByteArray("<vst name=\"A\"/><?tool run?><vst name=\"B\"/>") << ab << true;
    // The section holds a single space, yet it sets the mark: plain whitespace is allowed only as
    // ordinary text.
    QTest::newRow("character data")
        << QByteArray("<vst name=\"A\"/><![CDATA[ ]]><vst name=\"B\"/>") << ab << true;
    QTest::newRow("text") << QByteArray("<vst name=\"A\"/>stray<vst name=\"B\"/>") << ab << true;
    QTest::newRow("other element")
        << QByteArray("<vst name=\"A\"/><plugin name=\"X\"/><vst name=\"B\"/>") << ab << true;
    QTest::newRow("upper-case VST")
        << QByteArray("<vst name=\"A\"/><VST name=\"X\"/><vst name=\"B\"/>") << ab << true;
    // Here the mark comes from an attribute and not from a foreign node, and B stays in the list.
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
    QTest::newRow("empty file") << QByteArray() << S::NotWellFormed << "1:0";
    QTest::newRow("truncated") << QByteArray("<kel_vst_list>\n <vst name=\"A\"/>\n")
                               << S::NotWellFormed << "3:0";
    // The ampersand opens a reference that needs a semicolon. Reading fails at the closing quote:
    // 14 characters of root tag, 11 up to the name, then A&B and the quote make 29.
    QTest::newRow("unescaped ampersand")
        << QByteArray("<kel_vst_list><vst name=\"A&B\"/></kel_vst_list>") << S::NotWellFormed
        << "1:29";
    // Each root element is 15 characters long, so column 30 is the end of the second one.
    QTest::newRow("two roots") << QByteArray("<kel_vst_list/><kel_vst_list/>") << S::NotWellFormed
                               << "1:30";
    // The length is given because the bytes contain zeros; without it the array would end at the
    // first one, after four bytes.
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
    // A refused document gives no records at all, not the ones read before the error. The
    // truncated row has a complete entry that must not appear.
    if (status != KelListContent::Status::Ok)
        QVERIFY(content.records.isEmpty());
    if (status == KelListContent::Status::NotWellFormed) {
        QVERIFY(!content.errorText.isEmpty());
        QCOMPARE(QStringLiteral("%1:%2").arg(content.errorLine).arg(content.errorColumn), where);
    } else {
        // Reached for a foreign root and for success. The root's name is reported only when it is
        // the wrong one, so a good document has to leave it empty.
        QCOMPARE(content.rootName, where);
        QVERIFY(content.errorText.isEmpty());
    }
}

void TestKelXml::writeAndReadFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The accent and the space check the way from a QString to the local bytes that the const
    // char* calls take.
    const QString path = dir.filePath(QStringLiteral("list é.kel"));
    const QByteArray local = QFile::encodeName(path);
    // Made without prepared answers, since none of the steps below may open a box; the end of the
    // test checks this.
    DialogHelper dialogs;

    KelXml empty(&window);
    empty.WriteFile(local.constData());
    // Writing sets the flag even though the list has nothing in it.
    QVERIFY(empty.dataSaved());
    QCOMPARE(readBytes(path), QByteArray("<kel_vst_list/>\n"));
    KelXml emptyRead(&window);
    QVERIFY(emptyRead.ReadFile(local.constData()));
    QCOMPARE(emptyRead.rowCount(), 0);
    QVERIFY(emptyRead.dataSaved());

    KelXml model(&window);
    // The model takes over the two entries, so nothing is deleted here. With the two added below
    // the list has four.
    for (FxHeaderStruct* header : escapingHeaders())
        model.addVst(header);
    model.addVst(makeHeader(QStringLiteral("Last"), QStringLiteral("LAST"), 9, 3, true,
                            QStringLiteral("/opt/vst/last.so")));
    model.addVst(tableHeader());
    QVERIFY(!model.dataSaved());
    model.WriteFile(local.constData());
    QVERIFY(model.dataSaved());
    QCOMPARE(readBytes(path), serializeKelList(model.headers()));
    QSignalSpy spy(&model, &KelXml::validHeader);
    // Loading an entry only passes it on and leaves the list saved; adding one does not.
    model.loadVst(model.index(0));
    QVERIFY(model.dataSaved());
    model.addVst(makeHeader(QStringLiteral("More")));
    QVERIFY(!model.dataSaved());

    KelXml reader(&window);
    const QAbstractItemModelTester checker(&reader,
                                           QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&reader, &QAbstractItemModel::modelReset);
    QVERIFY(reader.ReadFile(local.constData()));
    // However many entries a file has, the view gets one reset and no row inserts.
    QCOMPARE(resets.count(), 1);
    QVERIFY(reader.dataSaved());
    QCOMPARE(reader.rowCount(), 4);
    // The model has five entries by now, but More was added after writing, so only the first four
    // are in the file.
    for (int row = 0; row < 4; ++row) {
        FxHeaderStruct expected = *model.headers().at(row);
        if (row == 1) // the characters the file cannot hold are gone, the rest survives
            expected.name =
                QStringLiteral("Tab\there\nline\rcr") + QString::fromUtf8("\xF0\x9F\x8E\xB9");
        compareHeaders(*reader.headers().at(row), expected);
    }
    // Clearing makes the list differ from the file it came from, so it is unsaved again.
    reader.clearVst();
    QVERIFY(!reader.dataSaved());

    KEL_VERIFY_DIALOGS(dialogs);
    QVERIFY(dialogs.records().isEmpty());
}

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
    // A second reading replaces the first, so the list does not grow to two.
    model.ReadFile(QFile::encodeName(path).constData());
    QCOMPARE(model.rowCount(), 1);
    KEL_VERIFY_DIALOGS(dialogs);
    QVERIFY(dialogs.records().isEmpty());
}

void TestKelXml::readWithErrorMark()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noted.kel"));
    // Two reasons for the mark, a comment and a count beyond the bound, but only one box for both.
    QVERIFY(writeBytes(path, wrapList("\n <vst name=\"A\"/>\n <!-- moved -->\n <vst name=\"B\" "
                                      "nb_param=\"99999999\"/>\n")));
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});

    KelXml model(&window);
    model.addVst(makeHeader(QStringLiteral("Old")));
    // An error mark is not a failure: the call returns true, Old is replaced by both entries, the
    // bad count becomes 0 and the list counts as saved.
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

void TestKelXml::readBadRowsSaysWhich()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spoilt.kel"));
    // Four rows: 0 is good, 1 is missing, 2 has a value out of range and 3 has its bounds the
    // wrong way round. Only the last two deserve a line, since a missing row is filled without
    // complaint.
    QVERIFY(writeBytes(path, wrapList("<vst name=\"Kars\" nb_param=\"4\"><param index=\"0\"/>"
                                      "<param index=\"2\" mode=\"constant\" val=\"7\"/>"
                                      "<param index=\"3\" min=\"0.9\" max=\"0.1\"/></vst>")));
    DialogHelper dialogs({DialogAnswer::button(QMessageBox::Ok)});
    KelXml model(&window);
    QVERIFY(model.ReadFile(path));
    KEL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(dialogs.records().size(), 1);
    verifyBox(dialogs.records().at(0), QStringLiteral("information"),
              QStringLiteral("Opening Vst List"),
              QStringLiteral("The program has dectected error in the file: ") + path);
    const QStringList lines = dialogs.records().at(0).informativeText.split(u'\n');
    QCOMPARE(lines.size(), 2);
    // The message names the entry, the row counted from 0 as in the file, the attribute and its
    // text, so that a user can find the place.
    QCOMPARE(lines.at(0), QStringLiteral("Entry \"Kars\", row 2, attribute \"val\": \"7\" is not a "
                                         "number from 0 to 1: the row was reset to uniform from 0 "
                                         "to 1."));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("Entry \"Kars\", row 3, attribute \"min\"")));
    // The reset rows are new rows; the table keeps its size.
    QCOMPARE(model.headers().at(0)->table.size(), 4);
    // The constant mode was valid, but one bad value resets the entire row and the mode goes with
    // it.
    QCOMPARE(model.headers().at(0)->table.params.at(2).mode, qint32(Uniform));
}

void TestKelXml::readRefused_data()
{
    QTest::addColumn<QString>("relative");
    // Null and empty differ here: a default QByteArray is null and means that no file is written.
    QTest::addColumn<QByteArray>("bytes"); // written to `relative` unless null
    QTest::addColumn<bool>("unreadable");  // "Could not opening", else "not a valid kel file"
    QTest::addColumn<QString>("reason");   // empty: what the system says about the file

    QTest::newRow("missing") << "absent.kel" << QByteArray() << true << "";
    QTest::newRow("parent is a file") << "plain/list.kel" << QByteArray() << true << "";
    QTest::newRow("a directory") << "folder" << QByteArray() << true
                                 << "not a regular file (it is a folder)";
    // 14 characters of root tag and 15 of the entry make 29, so the error is at the end of the
    // text, where the closing tag is missing.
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
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(relative);
    if (!bytes.isNull())
        QVERIFY(writeBytes(path, bytes));
    // The system's wording is fetched by opening the same path, so the test does not fix the text
    // for these rows. The probe must fail too, or there would be no message to compare with.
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
    // A refused file leaves the list as it was: no reset, the old entry still there and still
    // unsaved.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.headers().at(0)->name, QStringLiteral("Kept"));
    QVERIFY(!model.dataSaved());
}

void TestKelXml::writeCannotOpen()
{
    QTemporaryDir dir;
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("plain")), "x"));
    // A path that leads through a plain file fails for any user, while one blocked by permissions
    // would open for root.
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
    // The file in the way has to survive the attempt.
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("plain"))), QByteArray("x"));
}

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
    // Saving to another folder first puts the flag at saved without touching the file under test.
    if (savedBefore) {
        QTemporaryDir elsewhere;
        DialogHelper none;
        model.WriteFile(QFile::encodeName(elsewhere.filePath(QStringLiteral("a.kel"))).constData());
        KEL_VERIFY_DIALOGS(none);
        QVERIFY(model.dataSaved());
    }
    {
        // The name alone has 200 characters, far above 64, so the list cannot be written in full.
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
    // A failed save changes the flag in neither direction: an unsaved list stays unsaved, and one
    // saved elsewhere stays saved.
    QCOMPARE(model.dataSaved(), savedBefore);
    QCOMPARE(readBytes(path), old);
    // Hidden and system files are listed too, so that a temporary file left behind by the broken
    // write would show up.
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
    // Of the two faults the misplaced document type wins: the result is not well-formed rather
    // than a foreign root, so the wrong root name must not end the check early.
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
    // True for the accepted row as well, since its root is empty.
    QVERIFY(content.records.isEmpty());
    QCOMPARE(content.errorText.isEmpty(), status == KelListContent::Status::Ok);
}

// Nesting hundreds of thousands deep: a document tree costs time growing with the square of the
// depth here (many minutes for this file), a stream reads it at once.
void TestKelXml::deepNesting_data()
{
    QTest::addColumn<QByteArray>("inside");
    QTest::addColumn<bool>("errorMark");

    // Each level takes 7 bytes for its two tags, which makes about 2.1 million bytes.
    constexpr int depth = 300000;
    const QByteArray nested =
        QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    // The same nesting is ignored inside an entry and sets the mark beside one, as with the small
    // documents above. Either way the reader has to find its way back out after the last closing
    // tag.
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

// The test class is declared in a source file and not in a header, so the moc output for it has to
// be included here, below the class.
KEL_TEST_MAIN(TestKelXml)
#include "tst_kelxml.moc"
