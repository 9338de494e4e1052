/*
 * Turns the XML list of plug-ins into records and back. parseKelList() walks the stream by depth:
 * the root at 1, entries at 2, their parameter rows at 3. Each entry goes through readRecord(),
 * and its rows through one TableReader, which is told where the entry starts and ends and keeps a
 * budget across the whole file. Faults inside a well-formed list leave out a row or reset a value
 * and are marked in the content, while broken XML or a foreign root discards all that was read.
 * serializeKelList() writes the form that the parser accepts.
 */
#include "kellistfile.h"

#include <QCoreApplication>
#include <QSet>
#include <QVarLengthArray>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Surrogates fall in the gap between 0xD7FF and 0xE000. escapeAttribute() passes single UTF-16
// units and copies valid pairs itself, so the last range is not reached from there.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// An attribute value in double quotes. Tab, line feed and carriage return are written as
// references because a reader normalises them to spaces otherwise; characters XML cannot hold
// (most controls, lone surrogates, U+FFFE/U+FFFF) are left out so the file stays readable.
QString escapeAttribute(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A valid pair is copied whole before the surrogate test below, which would otherwise drop
        // both halves.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += ch;
            out += text.at(++i);
            continue;
        }
        if (ch.isSurrogate())
            continue;
        switch (ch.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\t':
            out += QLatin1String("&#9;");
            break;
        case u'\n':
            out += QLatin1String("&#10;");
            break;
        case u'\r':
            out += QLatin1String("&#13;");
            break;
        default:
            if (isXmlChar(ch.unicode()))
                out += ch;
        }
    }
    return out;
}

// Tells a number too large for an int from text that is no number: 99999999999 passes here though
// toInt() refuses it, while "abc", an empty text or a lone sign does not.
bool looksDecimal(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    if (i >= t.size())
        return false;
    for (; i < t.size(); ++i) {
        if (t.at(i) < u'0' || t.at(i) > u'9')
            return false;
    }
    return true;
}

// A missing or unreadable number becomes 0, and no error is marked for it.
qint32 readNumber(const QXmlStreamAttributes& attributes, QLatin1StringView name)
{
    bool ok = false;
    const int value = attributes.value(name).toInt(&ok, 10);
    return ok ? value : 0;
}

FxHeaderStruct readRecord(const QXmlStreamAttributes& attributes, bool* errorMark)
{
    FxHeaderStruct record;
    record.name = attributes.value(QLatin1StringView("name")).toString();
    record.fx_id = attributes.value(QLatin1StringView("fx_id")).toString();
    record.fx_version = readNumber(attributes, QLatin1StringView("fx_version"));
    record.fx_path = attributes.value(QLatin1StringView("fx_path")).toString();
    const QString chunk = attributes.value(QLatin1StringView("chunk")).toString().toLower();
    // Only an empty or missing value, 0 and false in any case mean no chunk; anything else, even
    // "no", means one.
    record.chunk = !(chunk.isEmpty() || chunk == u"0" || chunk == u"false");

    // A count no plug-in can have would make the entry impossible to use; a count too large for
    // 32 bits is just as impossible, so it is marked too.
    const QString countText = attributes.value(QLatin1StringView("nb_param")).toString();
    bool ok = false;
    const int count = countText.toInt(&ok, 10);
    // The limit is 65536, so 70000 and -5 both become 0 and are marked. A missing count or a word
    // becomes 0 without a mark.
    if (ok && isParamCountAcceptable(count)) {
        record.nb_param = count;
    } else {
        record.nb_param = 0;
        if (looksDecimal(countText))
            *errorMark = true;
    }

    // Only lists with tables carry the program count; a wrong one counts as unknown.
    if (attributes.hasAttribute(QLatin1StringView("nb_program"))) {
        // A list without this attribute is not at fault: the count keeps its -1 for unknown.
        const int programs = attributes.value(QLatin1StringView("nb_program")).toInt(&ok, 10);
        if (ok && programs >= 0)
            record.nb_program = programs;
        else
            *errorMark = true;
    }
    return record;
}

// The value may already be stored when the range test fails, so the caller must drop the row on
// false, as readParam() does.
bool readUnitFloat(QStringView text, float* value)
{
    return readListFloat(text, value) && std::isfinite(*value) && *value >= 0.0f && *value <= 1.0f;
}

// The words are matched exactly, in lower case; on false the mode is unchanged.
bool readMode(QStringView text, qint32* mode)
{
    if (text == u"uniform")
        *mode = Uniform;
    else if (text == u"normal")
        *mode = Normal;
    else if (text == u"constant")
        *mode = Constant;
    else
        return false;
    return true;
}

// Gives the free functions and TableReader here one translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("KelListFile", text);
}

// One "param" element of an entry with `count` parameters. False when it must be left out, with
// the attribute at fault and why; a value it does not give keeps the new-row setting.
bool readParam(const QXmlStreamAttributes& attributes, int count, int* index, paramStruct* param,
               KelListBadRow* bad)
{
    bool indexSeen = false;
    // Attributes are taken in file order and the first fault ends the row; unknown names are
    // passed over. If the fault comes before the index, the index is still -1, and the report can
    // name only the element's position.
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringView name = attribute.qualifiedName();
        const QStringView text = attribute.value();
        bool ok = true;
        QString reason;
        if (name == u"index") {
            *index = text.toInt(&ok, 10);
            indexSeen = true;
            if (!ok)
                reason = tr("\"%1\" is not a whole number").arg(text);
            else if (*index < 0 || *index >= count)
                reason = tr("%1 is not a row of an entry of %2 parameters").arg(*index).arg(count);
            ok = ok && *index >= 0 && *index < count;
            // toInt() leaves 0 on failure, which would blame row 0 for an index like "abc".
            if (!ok)
                *index = -1;
        } else if (name == u"name") {
            param->name = text.toString();
        } else if (name == u"label") {
            param->label = text.toString();
        } else if (name == u"display") {
            param->display = text.toString();
        } else if (name == u"mode") {
            ok = readMode(text, &param->mode);
            if (!ok)
                reason = tr("\"%1\" is no mode (uniform, normal or constant)").arg(text);
        } else if (name == u"now" || name == u"min" || name == u"max" || name == u"mid" ||
                   name == u"dev" || name == u"val") {
            float* value = name == u"now"   ? &param->now
                           : name == u"min" ? &param->min
                           : name == u"max" ? &param->max
                           : name == u"mid" ? &param->mid
                           : name == u"dev" ? &param->dev
                                            : &param->val;
            ok = readUnitFloat(text, value);
            if (!ok)
                reason = tr("\"%1\" is not a number from 0 to 1").arg(text);
        }
        if (!ok) {
            bad->attribute = name.toString();
            bad->reason = reason;
            return false;
        }
    }
    if (!indexSeen) {
        bad->attribute = QStringLiteral("index");
        bad->reason = tr("the row has no index");
        return false;
    }
    // Tested after the loop because the two may come in either order, and a row that gives only
    // one is held against the other's default.
    if (param->min > param->max) {
        bad->attribute = QStringLiteral("min");
        bad->reason = tr("min %1 is above max %2").arg(param->min).arg(param->max);
        return false;
    }
    return true;
}

// The parameters of the entry being read. Rows are kept as the file gives them, and the table is
// made when the entry ends, so that an entry costs memory for the rows it holds, not for the
// count it claims.
class TableReader
{
public:
    // The budget grows with the file: each row that a table leaves out must be paid for by bytes
    // of the file, so a few short entries claiming 65536 parameters each cannot fill the memory.
    // It is shared by all entries and not reset between them.
    explicit TableReader(KelListContent* content_, qint64 fileBytes)
        : content(content_), leftOutBudget(fileBytes / kBytesPerRowLeftOut)
    {
    }
    // Resets what belongs to one entry; the budget stays. The entry is kept by index, since a
    // pointer into the records could dangle once the list grows.
    void start(qsizetype entry)
    {
        entryIndex = entry;
        rows.clear();
        seen.clear();
        given = 0;
        direct = false;
        elements = 0;
    }
    void add(const QXmlStreamAttributes& attributes)
    {
        FxHeaderStruct& record = content->records[entryIndex];
        KelListBadRow bad;
        // Counts from 1 and includes rows that are then refused, so a report can point at an
        // element whose index is unusable.
        bad.element = ++elements;
        int index = -1;
        paramStruct param = Recipe::newRow();
        if (!readParam(attributes, record.nb_param, &index, &param, &bad)) {
            bad.row = index;
            report(std::move(bad));
            return;
        }
        // Decided once, at the first accepted row, as given is above 0 from then on. With a budget
        // of 2000 and a count of 1000 the table is made now and 1000 stay; with a budget of 300
        // the rows are gathered instead.
        if (given == 0 && record.nb_param <= leftOutBudget) {
            // Affordable even if no other row followed: the table is made now and filled in
            // place, its rows taken from the budget until the file gives them.
            direct = true;
            leftOutBudget -= record.nb_param;
            record.table = Recipe::uniform(record.nb_param);
            seen.assign(size_t(record.nb_param), false);
        }
        // The first row with an index wins; a later one is reported and changes nothing.
        if (direct ? bool(seen[size_t(index)]) : rowSeen(index)) {
            bad.row = index;
            bad.attribute = QStringLiteral("index");
            bad.reason = tr("a second row with index %1").arg(index);
            report(std::move(bad));
            return;
        }
        ++given;
        if (direct) {
            seen[size_t(index)] = true;
            record.table.params[index] = std::move(param);
        } else {
            keys.insert(index);
            rows.append({index, std::move(param)});
        }
    }
    void finish()
    {
        // An entry without an accepted row keeps an empty table, which hasTable() reads as having
        // none.
        if (entryIndex < 0 || given == 0) {
            entryIndex = -1;
            return;
        }
        FxHeaderStruct& record = content->records[entryIndex];
        const qint64 leftOut = qint64(record.nb_param) - given;
        if (direct) {
            // Gives back the rows that did come: of 1000 taken, 800 given leaves a net cost of
            // 200, the same as the gathered way charges.
            leftOutBudget += given;
        } else if (leftOut > leftOutBudget) {
            // Neither row nor element is set, as the fault lies with the whole table. The entry
            // itself stays, only without a table.
            KelListBadRow bad;
            bad.attribute = QStringLiteral("nb_param");
            bad.reason = tr("the table gives %1 of %2 rows: more rows are left out than the file "
                            "has bytes to describe")
                             .arg(given)
                             .arg(record.nb_param);
            report(std::move(bad));
        } else {
            // With 300 left, a count of 1000 and 800 rows given, 200 are paid and 100 remain for
            // later entries. The full table is made only after this test, with default rows where
            // the file gave none.
            leftOutBudget -= leftOut;
            record.table = Recipe::uniform(record.nb_param);
            for (auto& [index, param] : rows)
                record.table.params[index] = std::move(param);
        }
        rows.clear();
        keys.clear();
        seen.clear();
        entryIndex = -1;
    }

private:
    bool rowSeen(int index) const { return keys.contains(index); }
    void report(KelListBadRow bad)
    {
        content->errorMark = true;
        // The count goes on past the cap while the details stop, so a file full of bad rows costs
        // bounded memory and the total is still right.
        if (content->badRowCount++ >= KelListContent::kMaxBadRows)
            return;
        bad.entry = entryIndex;
        bad.entryName = content->records[entryIndex].name;
        content->badRows.append(std::move(bad));
    }

    KelListContent* content;
    // Rows that tables may still leave out in the rest of the file. While a direct table is being
    // filled, its full count is already taken off.
    qint64 leftOutBudget;
    qsizetype entryIndex = -1;
    int elements = 0;
    int given = 0;
    // A table made at its first row, or rows gathered until the entry ends.
    bool direct = false;
    // Used only for a direct table, one bit per row; gathered rows use the key set below, which
    // grows with the rows given and not with the count.
    std::vector<bool> seen;
    QList<std::pair<int, paramStruct>> rows;
    QSet<int> keys;
};

void appendFloat(QString& out, float value)
{
    char text[32];
    // Gives the shortest text that reads back as the same float, so 0.1 stays 0.1, with a point in
    // any locale. The text has no terminating zero, hence the explicit length.
    const auto written = std::to_chars(text, text + sizeof text, value);
    out += QLatin1StringView(text, written.ptr - text);
}

QLatin1StringView modeText(qint32 mode)
{
    switch (mode) {
    case Normal:
        return QLatin1StringView("normal");
    case Constant:
        return QLatin1StringView("constant");
    // An unknown mode is written as uniform, so that the row can be read again.
    default:
        return QLatin1StringView("uniform");
    }
}

void appendParam(QString& out, int index, const paramStruct& p)
{
    out += QLatin1StringView("  <param index=\"") + QString::number(index) +
           QLatin1StringView("\" name=\"") + escapeAttribute(p.name) +
           QLatin1StringView("\" label=\"") + escapeAttribute(p.label) +
           QLatin1StringView("\" display=\"") + escapeAttribute(p.display) +
           QLatin1StringView("\" now=\"");
    appendFloat(out, p.now);
    out += QLatin1StringView("\" mode=\"") + modeText(p.mode) + QLatin1StringView("\" min=\"");
    appendFloat(out, p.min);
    out += QLatin1StringView("\" max=\"");
    appendFloat(out, p.max);
    out += QLatin1StringView("\" mid=\"");
    appendFloat(out, p.mid);
    out += QLatin1StringView("\" dev=\"");
    appendFloat(out, p.dev);
    out += QLatin1StringView("\" val=\"");
    appendFloat(out, p.val);
    out += QLatin1StringView("\"/>\n");
}

} // namespace

// The whole text must be a number: an empty text, a leading plus or space, or anything after the
// digits gives false. The locale plays no part. NaN and infinity can pass, so a caller that needs
// a range must test for it.
bool readListFloat(QStringView text, float* value)
{
    QVarLengthArray<char, 32> bytes(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Refused here because the narrowing below could turn another character into a digit.
        if (c > 0x7F)
            return false;
        bytes[i] = char(c);
    }
    const char* end = bytes.constData() + bytes.size();
    const auto read = std::from_chars(bytes.constData(), end, *value);
    return read.ec == std::errc() && read.ptr == end;
}

// Read as a stream rather than a DOM: Qt's DOM takes time growing with the square of the nesting
// depth, so that a deeply nested file would hang the program, and only the root's children matter.
// The rules are the DOM's (Qt 6.4 builds its DOM from this same reader, without namespaces).
KelListContent parseKelList(const QByteArray& bytes)
{
    KelListContent content;
    QXmlStreamReader reader(bytes);
    // Names are then compared as written, prefix included: "a:vst" is not an entry.
    reader.setNamespaceProcessing(false);
    bool foreignRoot = false;
    bool rootSeen = false;
    int doctypes = 0;
    int depth = 0;
    QString rootName;
    // The entry whose "param" children are being read; false inside anything else.
    bool inEntry = false;
    if (bytes.size() > KelListContent::kMaxBytes) {
        content.status = KelListContent::Status::TooLarge;
        content.errorText = tr("the file is larger than the %1 MB a list may have")
                                .arg(KelListContent::kMaxBytes >> 20);
        return content;
    }
    TableReader table(&content, bytes.size());
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // XML allows one document type, before the root; the reader lets others through.
            if (rootSeen || ++doctypes > 1)
                reader.raiseError(QCoreApplication::translate(
                    "KelXml", "A document type is allowed only once, before the root element."));
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                rootSeen = true;
                rootName = reader.qualifiedName().toString();
                // Reading goes on to the end even under a foreign root, collecting no entries, so
                // that broken XML is reported as such first.
                foreignRoot = rootName != u"kel_vst_list";
            } else if (depth == 2 && !foreignRoot) {
                inEntry = reader.qualifiedName() == u"vst";
                if (inEntry) {
                    // The record is appended before the table starts, since the rows are checked
                    // against its parameter count.
                    content.records.append(readRecord(reader.attributes(), &content.errorMark));
                    table.start(content.records.size() - 1);
                } else {
                    // An unknown child of the root is marked, and since inEntry is now false, its
                    // own children are ignored.
                    content.errorMark = true;
                }
            } else if (depth == 3 && inEntry && reader.qualifiedName() == u"param") {
                table.add(reader.attributes());
            }
            break;
        case QXmlStreamReader::EndElement:
            // Back at depth 1, a child of the root has ended, also one written as a single empty
            // tag, so each started table is finished before the next begins.
            if (--depth == 1) {
                if (inEntry)
                    table.finish();
                inEntry = false;
            }
            break;
        case QXmlStreamReader::Characters:
            // Layout between entries is blank in Unicode's sense (a lone no-break space too), as
            // the DOM drops it; a character data section is kept even when blank.
            if (depth == 1 && (reader.isCDATA() || !reader.text().trimmed().isEmpty()))
                content.errorMark = true;
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            if (depth == 1)
                content.errorMark = true;
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        // Entries read before the fault are dropped, so a caller never gets half a list. The
        // position is that of the reader where it stopped.
        content = KelListContent();
        content.status = KelListContent::Status::NotWellFormed;
        content.errorText = reader.errorString();
        content.errorLine = reader.lineNumber();
        content.errorColumn = reader.columnNumber();
    } else if (foreignRoot) {
        content = KelListContent();
        content.status = KelListContent::Status::ForeignRoot;
        content.rootName = rootName;
    }
    return content;
}

QString KelListBadRow::describe() const
{
    // The most exact place known is used: the row's index, else the element's position counted
    // from 1, else the table as a whole.
    const QString where = row >= 0      ? tr("row %1").arg(row)
                          : element > 0 ? tr("param element %1").arg(element)
                                        : tr("its table");
    // The three texts are filled in by one call, so a "%2" inside text from the file is not taken
    // for a placeholder.
    return tr("%1, attribute \"%2\": %3").arg(where, attribute, reason);
}

// Finds only the rows kept in detail; those past the cap are in badRowCount alone.
QList<KelListBadRow> KelListContent::badRowsOf(qsizetype entry) const
{
    QList<KelListBadRow> found;
    for (const KelListBadRow& bad : badRows) {
        if (bad.entry == entry)
            found.append(bad);
    }
    return found;
}

// The pointers are only read and must not be null. An empty list still gives a root element, which
// parses as a list without entries.
QByteArray serializeKelList(const QList<FxHeaderStruct*>& records)
{
    if (records.isEmpty())
        return QByteArrayLiteral("<kel_vst_list/>\n");
    QString text = QStringLiteral("<kel_vst_list>\n");
    for (const FxHeaderStruct* r : records) {
        text += QLatin1String(" <vst name=\"") + escapeAttribute(r->name) +
                QLatin1String("\" fx_id=\"") + escapeAttribute(r->fx_id) +
                QLatin1String("\" fx_version=\"") + QString::number(r->fx_version) +
                QLatin1String("\" nb_param=\"") + QString::number(r->nb_param) +
                QLatin1String("\" chunk=\"") + QLatin1String(r->chunk ? "1" : "0") +
                QLatin1String("\" fx_path=\"") + escapeAttribute(r->fx_path) + u'"';
        // An unknown count is left out, since the parser marks a negative one as an error.
        if (r->nb_program >= 0)
            text += QLatin1String(" nb_program=\"") + QString::number(r->nb_program) + u'"';
        if (!r->hasTable()) {
            text += QLatin1String("/>\n");
            continue;
        }
        text += QLatin1String(">\n");
        // Rows are written for the whole table, defaults included, so nothing is left out to draw
        // on the reader's budget.
        for (int i = 0; i < r->table.size(); ++i)
            appendParam(text, i, r->table.params.at(i));
        text += QLatin1String(" </vst>\n");
    }
    text += QLatin1String("</kel_vst_list>\n");
    return text.toUtf8();
}
