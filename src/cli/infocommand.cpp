/*
 * Tells what a single file is by sorting it into plug-in library or preset, collecting its facts
 * in one JSON object and printing that object. parse() must succeed before run(), which works on
 * the path and the output choice stored there. Both branches of run() fill the same object under
 * shared keys, so the two output forms need not know which kind of file it was. Facts that a kind
 * of file does not have are left out of the object, and the text output skips them.
 */
#include "infocommand.h"
#include "jsonkey.h"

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

bool looksLikeLibrary(const QString& path)
{
    // The content decides, not the name. Only a file that cannot be opened is judged by its ".so"
    // ending, so that the branch that fits the name reports the failure.
    QFile file;
    if (CommandInput::open(path, file).failed())
        return path.endsWith(QLatin1String(".so"));
    // The literal is split because "E" is a hex digit and would be taken into the \x7f escape. A
    // file of fewer than four bytes compares unequal and goes on as a preset.
    return file.read(4) == QByteArray("\x7f"
                                      "ELF",
                                      4);
}

// Whole numbers as integers: a version of 1234567 is not 1.23457e+06.
QString text(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Anything that is not a number becomes 0 here, so booleans must not come through this
    // function.
    const double number = value.toDouble();
    if (number == double(qint64(number)))
        return QString::number(qint64(number));
    // Fractions get QString::number's default of six significant digits: 0.1234567 prints as
    // 0.123457.
    return QString::number(number);
}

} // namespace

QString InfoCommand::summary()
{
    return QStringLiteral("What a plug-in library or a preset file is.");
}

void InfoCommand::addOptions(QCommandLineParser& parser)
{
    parser.addPositionalArgument(jsonKey("PATH"), jsonKey("A plug-in library or a preset file."));
    parser.addOption({jsonKey("json"), jsonKey("Print the result as JSON.")});
}

CliError InfoCommand::parse(const QCommandLineParser& parser)
{
    if (parser.positionalArguments().size() != 1)
        return CliError::of(ExitCode::Usage, QStringLiteral("kel info takes exactly one file"));
    path = parser.positionalArguments().constFirst();
    json = parser.isSet(jsonKey("json"));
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
        result[jsonKey("kind")] = jsonKey("plugin");
        result[jsonKey("name")] = facts.name;
        result[jsonKey("id")] = facts.id;
        result[jsonKey("version")] = facts.version;
        result[jsonKey("parameters")] = facts.parameters;
        result[jsonKey("programs")] = facts.programs;
        result[jsonKey("chunk")] = facts.chunk;
        result[jsonKey("params")] = facts.params;
    } else {
        QByteArray bytes;
        PresetContent content;
        if (CliError e = CommandInput::read(path, &bytes, &content); e.failed())
            return fail(e);
        result[jsonKey("kind")] = CommandInput::kindName(content.kind);
        // A bank holds many programs, so no single name stands for it. The emptiness check must
        // come before constFirst(), which needs an element.
        if (!content.isBank() && !content.programs.isEmpty())
            result[jsonKey("name")] = pluginText(content.programs.constFirst().name.constData(),
                                                 int(content.programs.constFirst().name.size()));
        result[jsonKey("id")] = QString::fromLatin1(content.fxId);
        result[jsonKey("version")] = content.fxVersion;
        // A bank is described by its number of programs, a single program by its number of
        // parameters, so a preset result has one of the two keys and a plug-in has both.
        if (content.isBank())
            result[jsonKey("programs")] = content.numPrograms;
        else
            result[jsonKey("parameters")] = content.numParams;
        result[jsonKey("chunk")] = content.isChunk();
    }
    if (json) {
        Console::out(QJsonDocument(result).toJson(QJsonDocument::Compact) + '\n');
        return ExitCode::Done;
    }
    QString out;
    QTextStream lines(&out);
    for (const char* field : {"kind", "name", "id", "version", "parameters", "programs"}) {
        if (result.contains(jsonKey(field)))
            lines << field << ": " << text(result.value(jsonKey(field))) << '\n';
    }
    // The flag is a boolean, which text() would print as 0, so it is written apart from the fields
    // above.
    lines << "chunk: " << (result.value(jsonKey("chunk")).toBool() ? "yes" : "no") << '\n';
    // A preset result has no "params" key. The missing value converts to an empty array and the
    // loop does nothing.
    for (const QJsonValue& value : result.value(jsonKey("params")).toArray()) {
        const QJsonObject p = value.toObject();
        lines << p.value(jsonKey("index")).toInt() << '\t' << p.value(jsonKey("name")).toString()
              << '\t' << p.value(jsonKey("display")).toString() << ' '
              << p.value(jsonKey("label")).toString() << '\t'
              << p.value(jsonKey("value")).toDouble() << '\n';
    }
    lines.flush();
    Console::out(out.toUtf8());
    return ExitCode::Done;
}
