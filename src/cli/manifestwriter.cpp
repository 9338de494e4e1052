#include "manifestwriter.h"

#include <QJsonDocument>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

ManifestWriter::ManifestWriter(const QString& path) : file(path) {}

ManifestWriter::~ManifestWriter()
{
    cancel();
}

bool ManifestWriter::put(const QByteArray& bytes)
{
    return file.write(bytes);
}

bool ManifestWriter::open(const QJsonObject& run)
{
    if (!file.open())
        return false;
    opened = true;
    // The run's object without its closing brace, then the list of files.
    QByteArray head = compact(run);
    head.chop(1);
    if (!run.isEmpty())
        head.append(',');
    head.append("\n\"files\": [");
    return put(head);
}

bool ManifestWriter::add(const QJsonObject& entry)
{
    QByteArray line = first ? QByteArray("\n") : QByteArray(",\n");
    first = false;
    line.append(compact(entry));
    return put(line);
}

bool ManifestWriter::close(const QJsonObject& totals)
{
    QByteArray tail("\n]");
    const QByteArray rest = compact(totals);
    if (!totals.isEmpty()) {
        tail.append(",\n");
        tail.append(rest.mid(1, rest.size() - 2));
    }
    tail.append("}\n");
    const bool written = put(tail);
    opened = false;
    return written && file.commit();
}

void ManifestWriter::cancel()
{
    if (opened)
        file.cancel();
    opened = false;
}
