/*
 * Carries a command's requests for one plug-in to the worker and turns the replies into plain
 * structs, JSON entries and error texts. PluginSession::open comes first: it checks the path, has
 * the worker load the library and keeps the facts that recipeFor and setHeaderFacts work from. The
 * other methods follow one pattern: send the request, return false with the worker's reason if it
 * failed, and fill the output only after success. A true result therefore says that the worker
 * answered, not that a preset passed its check.
 */
#include "pluginsession.h"
#include "jsonkey.h"

#include <QCborArray>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// The path is the caller's, since the worker's reply is used only for what the plug-in says of
// itself. Parameters become JSON objects here, so commands can print them or look names up by key.
PluginFacts factsOf(const QString& path, const WorkerMessages::PluginInfo& info)
{
    PluginFacts facts;
    facts.path = path;
    facts.name = info.name;
    facts.id = QString::fromLatin1(info.id);
    facts.version = int(info.version);
    facts.parameters = info.parameters;
    facts.programs = info.programs;
    facts.chunk = info.chunk;
    facts.synth = info.synth;
    for (qsizetype i = 0; i < info.params.size(); ++i) {
        const WorkerMessages::ParamInfo& param = info.params.at(i);
        QJsonObject entry;
        // The index is the position in the worker's list, counted from 0, so the order of the list
        // must be kept.
        entry[jsonKey("index")] = int(i);
        entry[jsonKey("name")] = param.name;
        entry[jsonKey("label")] = param.label;
        entry[jsonKey("display")] = param.display;
        entry[jsonKey("value")] = param.value;
        facts.params.append(entry);
    }
    return facts;
}

// Shared by both render methods. On failure *result keeps whatever it held, so callers must test
// the return value before reading it.
bool takeRender(const WorkerClient::Render& render, QList<WorkerClient::Program>* result,
                QString* error)
{
    if (!render.ok) {
        *error = WorkerClient::reasonOf(render.error);
        return false;
    }
    *result = render.programs;
    return true;
}

// Copies a verdict already reached by the worker; nothing is compared again here.
ReadBack readBackOf(const WorkerMessages::VerifyReply& answer)
{
    ReadBack result;
    result.verified = answer.verified;
    result.reason = answer.reason;
    result.checked = answer.checked;
    result.unchecked = answer.unchecked;
    for (const WorkerMessages::ProgramCheck& program : answer.programs) {
        QJsonObject entry;
        entry[jsonKey("index")] = program.index;
        entry[jsonKey("restored")] = program.restored;
        entry[jsonKey("max_error")] = program.maxError;
        result.programs.append(entry);
    }
    return result;
}

} // namespace

CliError recipeFor(const PluginFacts& facts, bool fromList, const FxHeaderStruct& entry,
                   Recipe* recipe)
{
    // A list entry must name the opened plug-in even when it has no table, so this check comes
    // before the table is looked at.
    if (fromList && entry.fx_id != facts.id)
        return CliError::at(ExitCode::Plugin, facts.path,
                            QStringLiteral("its identifier \"%1\" is not the entry's \"%2\"")
                                .arg(facts.id, entry.fx_id));
    if (fromList && entry.hasTable()) {
        // Rows are matched to parameters by position, so the counts must be equal: a table of 12
        // rows for a plug-in with 16 parameters is refused rather than padded.
        if (entry.table.size() != facts.parameters)
            return CliError::at(ExitCode::Plugin, facts.path,
                                QStringLiteral("it has %1 parameters, the entry's table %2")
                                    .arg(facts.parameters)
                                    .arg(entry.table.size()));
        *recipe = entry.table;
        return CliError::none();
    }
    *recipe = Recipe::uniform(facts.parameters);
    // The parameter count and the described parameters are separate parts of the worker's reply,
    // so the loop stops at the shorter. With 10 parameters and 8 descriptions, the last two rows
    // keep the names Recipe::uniform gave them.
    for (int i = 0; i < recipe->size() && i < facts.params.size(); ++i)
        recipe->params[i].name = facts.params.at(i).toObject().value(jsonKey("name")).toString();
    return CliError::none();
}

void setHeaderFacts(FxHeaderStruct* header, const PluginFacts& facts)
{
    header->name = facts.name;
    header->fx_id = facts.id;
    header->fx_version = facts.version;
    header->nb_param = facts.parameters;
    header->chunk = facts.chunk;
    header->fx_path = facts.path;
    header->nb_program = facts.programs;
}

bool PluginSession::open(const QString& path, QString* error)
{
    // A missing or unreadable path is answered here with a plain reason, before the worker is
    // asked to load anything.
    const QFileInfo library(path);
    if (!library.exists()) {
        *error = QStringLiteral("no such plug-in library");
        return false;
    }
    if (!library.isFile() || !library.isReadable()) {
        *error = QStringLiteral("the plug-in library cannot be read");
        return false;
    }
    const auto reply = worker.open(library.absoluteFilePath());
    if (!reply.ok) {
        *error = WorkerClient::reasonOf(reply.error);
        return false;
    }
    // Replaced only after the worker has loaded the library, so a failed open leaves the earlier
    // facts as they were. The stored path is the same absolute one the worker was given.
    pluginFacts = factsOf(library.absoluteFilePath(), reply.body);
    return true;
}

bool PluginSession::makeChunk(const QList<QList<float>>& programs, bool bank, int number,
                              QByteArray* chunk, QString* error)
{
    const auto reply = worker.makeChunk(programs, bank, number);
    if (!reply.ok) {
        *error = WorkerClient::reasonOf(reply.error);
        return false;
    }
    *chunk = reply.body;
    return true;
}

bool PluginSession::readValues(const QByteArray& preset, QList<QList<float>>* programs,
                               QString* error)
{
    const auto reply = worker.readValues(preset);
    if (!reply.ok) {
        *error = WorkerClient::reasonOf(reply.error);
        return false;
    }
    *programs = reply.body;
    return true;
}

// False means the check could not be carried out. A file that was read back and found different
// still returns true, with result->verified false and the reason in result->reason.
bool PluginSession::verify(const QByteArray& preset, const QList<QList<float>>& expected,
                           ReadBack* result, QString* error)
{
    const auto reply = worker.verify(preset, expected);
    if (!reply.ok) {
        *error = WorkerClient::reasonOf(reply.error);
        return false;
    }
    *result = readBackOf(reply.body);
    return true;
}

bool PluginSession::verifyMany(const WorkerMessages::VerifyFiles& files, QList<ReadBack>* results,
                               QStringList* failures, QString* error)
{
    const auto reply = worker.verifyMany(files);
    if (!reply.ok) {
        *error = WorkerClient::reasonOf(reply.error);
        return false;
    }
    const QList<WorkerMessages::FileCheck>& answers = reply.body.results;
    // Cleared only once the request has succeeded; when it fails, both lists keep their former
    // contents.
    results->clear();
    failures->clear();
    // Runs over the files asked for, not the answers, so both lists line up with `files` by index.
    // For three files and two good answers, results has three items, the last a default ReadBack
    // with verified false, and failures holds two empty strings and then the missing-answer text.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const bool answered = i < answers.size();
        const bool ok = answered && answers.at(i).ok;
        results->append(ok ? readBackOf(answers.at(i).reply) : ReadBack());
        // A worker that answers for fewer files than it was given has not verified the rest.
        failures->append(ok          ? QString()
                         : !answered ? QStringLiteral("the worker gave no answer for a file")
                                     : WorkerClient::reasonOf(answers.at(i).error));
    }
    return true;
}

bool PluginSession::renderValues(const QList<QList<float>>& programs, bool audio,
                                 QList<WorkerClient::Program>* result, QString* error, int note)
{
    return takeRender(worker.renderValues(programs, audio, 0, {}, note), result, error);
}

bool PluginSession::renderPreset(const QByteArray& preset, bool audio,
                                 QList<WorkerClient::Program>* result, QString* error)
{
    return takeRender(worker.renderPreset(preset, audio), result, error);
}
