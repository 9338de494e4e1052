#include "manifestreader.h"

#include "commandinput.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A line of a manifest can be long (the run's recipe of thousands of parameters), not endless.
constexpr qint64 kMaxLine = qint64(64) * 1024 * 1024;

} // namespace

CliError ManifestReader::open(const QString& path)
{
    manifestPath = path;
    if (CliError e = CommandInput::open(path, file); e.failed())
        return e;
    const auto notManifest = [&] {
        return CliError::at(ExitCode::Input, path, QStringLiteral("not a manifest"));
    };
    // The run's object without its closing brace, then "files": [ on a line of its own.
    QByteArray head = file.readLine(kMaxLine).trimmed();
    const QByteArray files = file.readLine(kMaxLine).trimmed();
    if (file.error() != QFileDevice::NoError)
        return CliError::at(ExitCode::Input, path, file.errorString());
    if (files != "\"files\": [" || !head.startsWith('{'))
        return notManifest();
    if (head.endsWith(','))
        head.chop(1);
    head.append('}');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(head, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return notManifest();
    facts = document.object();
    filesStart = file.pos();
    return CliError::none();
}

CliError ManifestReader::find(const QString& name, QJsonObject* entry)
{
    *entry = QJsonObject();
    if (!file.seek(filesStart))
        return CliError::at(ExitCode::Input, manifestPath, file.errorString());
    // The name as the writer spells it; an entry's keys come in any order, so only the lines
    // that hold it are parsed.
    const QByteArray spelled = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
    const QByteArray key = "\"name\":" + spelled.mid(1, spelled.size() - 2);
    while (!file.atEnd()) {
        QByteArray line = file.readLine(kMaxLine).trimmed();
        if (line.endsWith(','))
            line.chop(1);
        if (!line.startsWith('{') || !line.contains(key))
            continue;
        const QJsonObject candidate = QJsonDocument::fromJson(line).object();
        if (candidate.value(QLatin1String("name")).toString() == name) {
            *entry = candidate;
            break;
        }
    }
    if (file.error() != QFileDevice::NoError)
        return CliError::at(ExitCode::Input, manifestPath, file.errorString());
    return CliError::none();
}
