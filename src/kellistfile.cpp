#include "kellistfile.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace {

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
    record.chunk = !(chunk.isEmpty() || chunk == u"0" || chunk == u"false");

    // A count no plug-in can have would make the entry impossible to use; a count too large for
    // 32 bits is just as impossible, so it is marked too.
    const QString countText = attributes.value(QLatin1StringView("nb_param")).toString();
    bool ok = false;
    const int count = countText.toInt(&ok, 10);
    if (ok && isParamCountAcceptable(count)) {
        record.nb_param = count;
    } else {
        record.nb_param = 0;
        if (looksDecimal(countText))
            *errorMark = true;
    }
    return record;
}

} // namespace

// Read as a stream rather than a DOM: Qt's DOM takes time growing with the square of the nesting
// depth, so that a deeply nested file would hang the program, and only the root's children matter.
// The rules are the DOM's (Qt 6.4 builds its DOM from this same reader, without namespaces).
KelListContent parseKelList(const QByteArray& bytes)
{
    KelListContent content;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    bool foreignRoot = false;
    bool rootSeen = false;
    int doctypes = 0;
    int depth = 0;
    QString rootName;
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
                foreignRoot = rootName != u"kel_vst_list";
            } else if (depth == 2 && !foreignRoot) {
                if (reader.qualifiedName() == u"vst")
                    content.records.append(readRecord(reader.attributes(), &content.errorMark));
                else
                    content.errorMark = true;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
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
                QLatin1String("\" fx_path=\"") + escapeAttribute(r->fx_path) +
                QLatin1String("\"/>\n");
    }
    text += QLatin1String("</kel_vst_list>\n");
    return text.toUtf8();
}
