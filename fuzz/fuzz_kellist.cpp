// Raw bytes into the list file parser: it must never crash, every record it keeps must be usable
// (a table has one row per parameter), it must read what Qt's DOM reads under the list file's
// rules, tables included, and writing its records and reading them back must give the same records.

#include "fxheader.h"
#include "kellistfile.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QMap>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A broken check names its line, so that the finding says which rule it broke.
void require(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "%s:%d: check failed\n", __FILE__, line);
        std::abort();
    }
}

// Floats by their bits: a -0 read back as 0 would be a change.
bool sameFloat(float a, float b)
{
    return a == b && std::signbit(a) == std::signbit(b);
}

bool sameParam(const paramStruct& a, const paramStruct& b)
{
    return a.name == b.name && a.label == b.label && a.display == b.display && a.mode == b.mode &&
           sameFloat(a.now, b.now) && sameFloat(a.min, b.min) && sameFloat(a.max, b.max) &&
           sameFloat(a.mid, b.mid) && sameFloat(a.dev, b.dev) && sameFloat(a.val, b.val);
}

bool sameFields(const FxHeaderStruct& a, const FxHeaderStruct& b)
{
    return a.name == b.name && a.fx_id == b.fx_id && a.fx_version == b.fx_version &&
           a.nb_param == b.nb_param && a.chunk == b.chunk && a.fx_path == b.fx_path &&
           a.nb_program == b.nb_program;
}

bool sameRecord(const FxHeaderStruct& a, const FxHeaderStruct& b)
{
    if (!sameFields(a, b) || a.table.size() != b.table.size())
        return false;
    for (int i = 0; i < a.table.size(); ++i) {
        if (!sameParam(a.table.params.at(i), b.table.params.at(i)))
            return false;
    }
    return true;
}

// The second opinion keeps only the rows the file has: a table the file describes in a few bytes
// must not cost the harness more memory than it may cost the reader.
struct DomRecord
{
    FxHeaderStruct fields; // without its table
    QMap<int, paramStruct> rows;
};

struct DomContent
{
    KelListContent::Status status = KelListContent::Status::Ok;
    bool errorMark = false;
    QList<DomRecord> records;
};

bool sameAsDom(const FxHeaderStruct& a, const DomRecord& b)
{
    if (!sameFields(a, b.fields) || a.hasTable() != !b.rows.isEmpty())
        return false;
    if (!a.hasTable())
        return true;
    if (a.table.size() != a.nb_param)
        return false;
    // Rows the file leaves out are drawn uniformly over the whole range.
    const paramStruct unlisted = Recipe::newRow();
    for (int i = 0; i < a.table.size(); ++i) {
        if (!sameParam(a.table.params.at(i), b.rows.value(i, unlisted)))
            return false;
    }
    return true;
}

bool sameContent(const KelListContent& a, const DomContent& b)
{
    if (a.status != b.status || a.errorMark != b.errorMark || a.records.size() != b.records.size())
        return false;
    for (qsizetype i = 0; i < a.records.size(); ++i) {
        if (!sameAsDom(a.records.at(i), b.records.at(i)))
            return false;
    }
    return true;
}

// The list file's reading rules over the whole document tree, as a second opinion. Inputs are
// small here, so the DOM's cost on deep nesting does not matter.
qint32 domNumber(const QDomElement& element, const QString& name, bool* decimalButWrong)
{
    const QString text = element.attribute(name);
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        return value;
    if (decimalButWrong) {
        QString t = text.trimmed();
        if (t.startsWith(u'+') || t.startsWith(u'-'))
            t.remove(0, 1);
        *decimalButWrong = !t.isEmpty() && std::all_of(t.cbegin(), t.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
    }
    return 0;
}

// A "param" element by the list file's rules; false when it is to be left out. The float syntax is
// the parser's own (the tests pin it down); which values and elements count is decided here anew.
bool domParam(const QDomElement& e, int count, int* index, paramStruct* p)
{
    if (!e.hasAttribute(QStringLiteral("index")))
        return false;
    bool ok = false;
    *index = e.attribute(QStringLiteral("index")).toInt(&ok, 10);
    if (!ok || *index < 0 || *index >= count)
        return false;
    *p = Recipe::newRow(e.attribute(QStringLiteral("name")));
    p->label = e.attribute(QStringLiteral("label"));
    p->display = e.attribute(QStringLiteral("display"));
    if (e.hasAttribute(QStringLiteral("mode"))) {
        const QStringList modes{QStringLiteral("uniform"), QStringLiteral("normal"),
                                QStringLiteral("constant")};
        p->mode = qint32(modes.indexOf(e.attribute(QStringLiteral("mode"))));
        if (p->mode < 0)
            return false;
    }
    const std::pair<const char*, float*> values[] = {{"now", &p->now}, {"min", &p->min},
                                                     {"max", &p->max}, {"mid", &p->mid},
                                                     {"dev", &p->dev}, {"val", &p->val}};
    for (const auto& [name, value] : values) {
        const QString key = QString::fromLatin1(name);
        if (!e.hasAttribute(key))
            continue;
        if (!readListFloat(e.attribute(key), value) || !(*value >= 0.0f && *value <= 1.0f))
            return false;
    }
    return p->min <= p->max;
}

// Rows left out are filled only within the file's budget (one per kBytesPerRowLeftOut bytes, in
// the order of the file); an entry past it keeps no table.
void domTable(const QDomElement& entry, DomRecord* r, bool* errorMark, qint64* budget)
{
    for (QDomElement e = entry.firstChildElement(QStringLiteral("param")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("param"))) {
        int index = -1;
        paramStruct p;
        if (!domParam(e, r->fields.nb_param, &index, &p) || r->rows.contains(index)) {
            *errorMark = true;
            continue;
        }
        r->rows.insert(index, p);
    }
    if (r->rows.isEmpty())
        return;
    const qint64 leftOut = qint64(r->fields.nb_param) - r->rows.size();
    if (leftOut > *budget) {
        r->rows.clear();
        *errorMark = true;
    } else {
        *budget -= leftOut;
    }
}

DomContent readWithDom(const QByteArray& bytes)
{
    DomContent content;
    QDomDocument document;
    if (!document.setContent(bytes)) {
        content.status = KelListContent::Status::NotWellFormed;
        return content;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != u"kel_vst_list") {
        content.status = KelListContent::Status::ForeignRoot;
        return content;
    }
    qint64 budget = bytes.size() / kBytesPerRowLeftOut;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() && node.toElement().tagName() == u"vst") {
            const QDomElement e = node.toElement();
            DomRecord record;
            FxHeaderStruct& r = record.fields;
            r.name = e.attribute(QStringLiteral("name"));
            r.fx_id = e.attribute(QStringLiteral("fx_id"));
            r.fx_version = domNumber(e, QStringLiteral("fx_version"), nullptr);
            r.fx_path = e.attribute(QStringLiteral("fx_path"));
            const QString chunk = e.attribute(QStringLiteral("chunk")).toLower();
            r.chunk = !(chunk.isEmpty() || chunk == u"0" || chunk == u"false");
            bool decimalButWrong = false;
            r.nb_param = domNumber(e, QStringLiteral("nb_param"), &decimalButWrong);
            if (!isParamCountAcceptable(r.nb_param)) {
                r.nb_param = 0;
                decimalButWrong = true;
            }
            content.errorMark |= decimalButWrong;
            if (e.hasAttribute(QStringLiteral("nb_program"))) {
                bool ok = false;
                const int programs = e.attribute(QStringLiteral("nb_program")).toInt(&ok, 10);
                if (ok && programs >= 0)
                    r.nb_program = programs;
                else
                    content.errorMark = true;
            }
            domTable(e, &record, &content.errorMark, &budget);
            content.records.append(record);
        } else if (!(node.isText() && node.nodeValue().trimmed().isEmpty())) {
            content.errorMark = true;
        }
    }
    return content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    KelListContent content = parseKelList(bytes);
    require(sameContent(content, readWithDom(bytes)));
    if (content.status != KelListContent::Status::Ok) {
        require(content.records.isEmpty());
        return 0;
    }
    QList<FxHeaderStruct*> records;
    for (FxHeaderStruct& record : content.records) {
        require(isParamCountAcceptable(record.nb_param));
        require(!record.hasTable() || record.table.size() == record.nb_param);
        records.append(&record);
    }

    const KelListContent again = parseKelList(serializeKelList(records));
    require(again.status == KelListContent::Status::Ok && !again.errorMark);
    require(again.records.size() == content.records.size());
    for (qsizetype i = 0; i < again.records.size(); ++i)
        require(sameRecord(again.records.at(i), content.records.at(i)));
    return 0;
}
