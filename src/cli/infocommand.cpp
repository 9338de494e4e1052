#include "infocommand.h"

#include "commandinput.h"
#include "console.h"
#include "pluginsession.h"
#include "plugintext.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

bool looksLikeLibrary(const QString& path)
{
    QFile file;
    if (CommandInput::open(path, file).failed())
        return path.endsWith(QLatin1String(".so"));
    return file.read(4) == QByteArray("\x7f"
                                      "ELF",
                                      4);
}

// Whole numbers as integers: a version of 1234567 is not 1.23457e+06.
QString text(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    const double number = value.toDouble();
    if (number == double(qint64(number)))
        return QString::number(qint64(number));
    return QString::number(number);
}

} // namespace

QString InfoCommand::summary()
{
    return QStringLiteral("What a plug-in library or a preset file is.");
}

void InfoCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(key("PATH"), key("A plug-in library or a preset file."));
    parser.addOption({key("json"), key("Print the result as JSON.")});
}

CliError InfoCommand::parse(const QCommandLineParser& parser)
{
    if (parser.positionalArguments().size() != 1)
        return CliError::of(ExitCode::Usage, QStringLiteral("kel info takes exactly one file"));
    path = parser.positionalArguments().constFirst();
    json = parser.isSet(key("json"));
    return CliError::none();
}

ExitCode InfoCommand::run()
{
    const auto fail = [](const CliError& error) {
        Console::error(error.message);
        return error.code;
    };
    QJsonObject result;
    if (looksLikeLibrary(path)) {
        PluginSession plugin;
        QString reason;
        if (!plugin.open(path, &reason))
            return fail(CliError::at(ExitCode::Plugin, path, reason));
        const PluginFacts& facts = plugin.facts();
        result[key("kind")] = key("plugin");
        result[key("name")] = facts.name;
        result[key("id")] = facts.id;
        result[key("version")] = facts.version;
        result[key("parameters")] = facts.parameters;
        result[key("programs")] = facts.programs;
        result[key("chunk")] = facts.chunk;
        result[key("params")] = facts.params;
    } else {
        QByteArray bytes;
        PresetContent content;
        if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
            return fail(e);
        result[key("kind")] = CommandInput::kindName(content.kind);
        if (!content.isBank() && !content.programs.isEmpty())
            result[key("name")] = pluginText(content.programs.constFirst().name.constData(),
                                             int(content.programs.constFirst().name.size()));
        result[key("id")] = QString::fromLatin1(content.fxId);
        result[key("version")] = content.fxVersion;
        if (content.isBank())
            result[key("programs")] = content.numPrograms;
        else
            result[key("parameters")] = content.numParams;
        result[key("chunk")] = content.isChunk();
    }
    if (json) {
        Console::out(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
        return ExitCode::Done;
    }
    QString out;
    QTextStream lines(&out);
    for (const char* field : {"kind", "name", "id", "version", "parameters", "programs"}) {
        if (result.contains(key(field)))
            lines << field << ": " << text(result.value(key(field))) << '\n';
    }
    lines << "chunk: " << (result.value(key("chunk")).toBool() ? "yes" : "no") << '\n';
    for (const QJsonValue& value : result.value(key("params")).toArray()) {
        const QJsonObject p = value.toObject();
        lines << p.value(key("index")).toInt() << '\t' << p.value(key("name")).toString() << '\t'
              << p.value(key("display")).toString() << ' ' << p.value(key("label")).toString()
              << '\t' << p.value(key("value")).toDouble() << '\n';
    }
    lines.flush();
    Console::out(out.toUtf8());
    return ExitCode::Done;
}
