#include "pluginsession.h"

#include <QCborArray>
#include <QFileInfo>
#include <QJsonObject>

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// The worker's reasons begin with a capital and may end with a full stop; an error line goes on.
QString reasonOf(const QString& text)
{
    QString reason = text.trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.size() > 1 && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return reason.isEmpty() ? QStringLiteral("the render worker gave no reason") : reason;
}

PluginFacts factsOf(const QString& path, const QCborMap& info)
{
    PluginFacts facts;
    facts.path = path;
    facts.name = info.value(key("name")).toString();
    facts.id = QString::fromLatin1(info.value(key("id")).toByteArray());
    facts.version = int(info.value(key("version")).toInteger());
    facts.parameters = int(info.value(key("parameters")).toInteger());
    facts.programs = int(info.value(key("programs")).toInteger());
    facts.chunk = info.value(key("chunk")).toBool();
    const QCborArray params = info.value(key("params")).toArray();
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QCborMap param = params.at(i).toMap();
        QJsonObject entry;
        entry[key("index")] = int(i);
        entry[key("name")] = param.value(key("name")).toString();
        entry[key("label")] = param.value(key("label")).toString();
        entry[key("display")] = param.value(key("display")).toString();
        entry[key("value")] = param.value(key("value")).toDouble();
        facts.params.append(entry);
    }
    return facts;
}

bool takeRender(const WorkerClient::Render& render, QList<WorkerClient::Program>* result,
                QString* error)
{
    if (!render.ok) {
        *error = reasonOf(render.error);
        return false;
    }
    *result = render.programs;
    return true;
}

ReadBack readBackOf(const QCborMap& answer)
{
    ReadBack result;
    result.verified = answer.value(key("verified")).toBool();
    result.reason = answer.value(key("reason")).toString();
    for (const QCborValue& value : answer.value(key("programs")).toArray()) {
        const QCborMap program = value.toMap();
        QJsonObject entry;
        entry[key("index")] = int(program.value(key("index")).toInteger());
        entry[key("restored")] = program.value(key("restored")).toBool();
        entry[key("max_error")] = program.value(key("max_error")).toDouble();
        result.programs.append(entry);
    }
    return result;
}

} // namespace

bool PluginSession::open(const QString& path, QString* error)
{
    const QFileInfo library(path);
    if (!library.exists()) {
        *error = QStringLiteral("no such plug-in library");
        return false;
    }
    if (!library.isFile() || !library.isReadable()) {
        *error = QStringLiteral("the plug-in library cannot be read");
        return false;
    }
    const WorkerClient::Reply reply = worker.open(library.absoluteFilePath());
    if (!reply.ok) {
        *error = reasonOf(reply.error);
        return false;
    }
    pluginFacts = factsOf(library.absoluteFilePath(), reply.body.value(key("info")).toMap());
    return true;
}

bool PluginSession::makeChunk(const QList<QList<float>>& programs, bool bank, int number,
                              QByteArray* chunk, QString* error)
{
    const WorkerClient::Reply reply = worker.makeChunk(programs, bank, number);
    if (!reply.ok) {
        *error = reasonOf(reply.error);
        return false;
    }
    *chunk = reply.body.value(key("chunk")).toByteArray();
    return true;
}

bool PluginSession::verify(const QByteArray& preset, const QList<QList<float>>& expected,
                           ReadBack* result, QString* error)
{
    const WorkerClient::Reply reply = worker.verify(preset, expected);
    if (!reply.ok) {
        *error = reasonOf(reply.error);
        return false;
    }
    *result = readBackOf(reply.body);
    return true;
}

bool PluginSession::verifyMany(const QList<QPair<QByteArray, QList<QList<float>>>>& files,
                               QList<ReadBack>* results, QStringList* failures, QString* error)
{
    const WorkerClient::Reply reply = worker.verifyMany(files);
    if (!reply.ok) {
        *error = reasonOf(reply.error);
        return false;
    }
    const QCborArray answers = reply.body.value(key("results")).toArray();
    results->clear();
    failures->clear();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QCborMap answer = answers.at(i).toMap();
        const bool ok = answer.value(key("ok")).toBool();
        results->append(ok ? readBackOf(answer) : ReadBack());
        // A worker that answers for fewer files than it was given has not verified the rest.
        failures->append(ok                 ? QString()
                         : answer.isEmpty() ? QStringLiteral("the worker gave no answer for a file")
                                            : reasonOf(answer.value(key("error")).toString()));
    }
    return true;
}

bool PluginSession::renderValues(const QList<QList<float>>& programs, bool audio,
                                 QList<WorkerClient::Program>* result, QString* error)
{
    return takeRender(worker.renderValues(programs, audio), result, error);
}

bool PluginSession::renderPreset(const QByteArray& preset, bool audio,
                                 QList<WorkerClient::Program>* result, QString* error)
{
    return takeRender(worker.renderPreset(preset, audio), result, error);
}
