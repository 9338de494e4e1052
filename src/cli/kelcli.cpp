#include "kelcli.h"

#include "filenumbering.h"
#include "filesaver.h"
#include "generatecommand.h"
#include "interruptflag.h"
#include "kelconfig.h"
#include "pluginsession.h"
#include "presetcontent.h"
#include "wavwriter.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

constexpr int kWavSampleRate = kHostSampleRate;

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

const char* const kUsage =
    "Usage: kel COMMAND [OPTIONS]\n"
    "Writes VST 2 preset files with seeded random values, in batches.\n"
    "\n"
    "Commands:\n"
    "  info PATH [--json]                       a plug-in library or a preset file\n"
    "  generate (--plugin LIB | --list FILE.kel --entry NAME)\n"
    "           --kind program|bank|programs [--count N] [--seed S] --out PATH\n"
    "           [--prefix P] [--shard K/N] [--gate] [--previews DIR]\n"
    "           [--no-verify | --keep-unverified] [--json] [--quiet]\n"
    "  verify FILE (--plugin LIB | --manifest M) [--json]\n"
    "  render FILE --plugin LIB [--wav DIR] [--json]\n"
    "\n"
    "kel COMMAND --help tells each command's options.\n"
    "\n"
    "Exit codes: 0 done, 1 usage, 2 an input cannot be read, 3 the plug-in failed,\n"
    "4 a write failed, 5 the gate left bad programs, 6 verification failed.\n";

QByteArray jsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString kindName(PresetContent::Kind kind)
{
    switch (kind) {
    case PresetContent::Kind::Program:
        return key("FxCk");
    case PresetContent::Kind::Bank:
        return key("FxBk");
    case PresetContent::Kind::ProgramChunk:
        return key("FPCh");
    case PresetContent::Kind::BankChunk:
        return key("FBCh");
    }
    return QString();
}

// A preset file's bytes, or the reason it cannot be used.
CliError readPreset(const QString& path, QByteArray* bytes, PresetContent* content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CliError::at(ExitCode::Input, path, file.errorString());
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return CliError::at(ExitCode::Input, path, file.errorString());
    *content = PresetContent::parse(*bytes);
    if (content->status == PresetContent::Status::NotPreset)
        return CliError::at(ExitCode::Input, path, QStringLiteral("not a preset file"));
    if (content->status != PresetContent::Status::Ok)
        return CliError::at(ExitCode::Input, path, QStringLiteral("a damaged preset file"));
    return CliError::none();
}

bool looksLikeLibrary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path.endsWith(QLatin1String(".so"));
    return file.read(4) == QByteArray("\x7f"
                                      "ELF",
                                      4);
}

QString text(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString::number(value.toDouble());
}

void printText(const QString& lines)
{
    Console::out(lines.toUtf8());
}

} // namespace

ExitCode KelCli::fail(const CliError& error)
{
    Console::error(error.message);
    return error.code;
}

int KelCli::run(const QStringList& arguments)
{
    const QString command = arguments.value(1);
    if (command.isEmpty()) {
        Console::error(QStringLiteral("a command is required: info, generate, verify or render "
                                      "(kel --help)"));
        return int(ExitCode::Usage);
    }
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        Console::out(kUsage);
        return 0;
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-v")) {
        Console::out("kel " KEL_VERSION "\n");
        return 0;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("kel %1").arg(command));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({key("h"), key("help")}, key("Shows this help."));
    parser.addOption(help);
    parser.addOption({key("json"), key("Print the result as JSON.")});
    parser.addOption(GenerateCommand::jobsOption());
    GenerateCommand generate(console);
    if (command == QLatin1String("generate")) {
        QCommandLineParser generateParser;
        generateParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        generateParser.setApplicationDescription(key("kel generate"));
        generateParser.addOption(help);
        GenerateCommand::addOptions(generateParser);
        QStringList rest = arguments.mid(2);
        rest.prepend(key("kel generate"));
        if (!generateParser.parse(rest))
            return int(fail(CliError::of(ExitCode::Usage, generateParser.errorText())));
        if (generateParser.isSet(help)) {
            Console::out(generateParser.helpText().toUtf8());
            return 0;
        }
        if (CliError e = generate.parse(generateParser, arguments); e.failed())
            return int(fail(e));
        InterruptFlag::install();
        return int(generate.run());
    }
    if (command == QLatin1String("info")) {
        parser.addPositionalArgument(key("PATH"), key("A plug-in library or a preset file."));
    } else if (command == QLatin1String("verify")) {
        parser.addPositionalArgument(key("FILE"), key("The preset file."));
        parser.addOption(
            {key("plugin"), key("Read the file back through this plug-in."), key("LIB")});
        parser.addOption({key("manifest"), key("Check the file against this manifest."), key("M")});
    } else if (command == QLatin1String("render")) {
        parser.addPositionalArgument(key("FILE"), key("The preset file."));
        parser.addOption({key("plugin"), key("The plug-in library."), key("LIB")});
        parser.addOption(
            {key("wav"), key("Write each program's render as a WAV file."), key("DIR")});
    } else {
        return int(fail(
            CliError::of(ExitCode::Usage,
                         QStringLiteral("unknown command \"%1\": info, generate, verify or render")
                             .arg(command))));
    }
    QStringList rest = arguments.mid(2);
    rest.prepend(QStringLiteral("kel %1").arg(command));
    if (!parser.parse(rest))
        return int(fail(CliError::of(ExitCode::Usage, parser.errorText())));
    if (parser.isSet(help)) {
        Console::out(parser.helpText().toUtf8());
        return 0;
    }
    if (parser.positionalArguments().size() != 1)
        return int(fail(CliError::of(
            ExitCode::Usage, QStringLiteral("kel %1 takes exactly one file").arg(command))));
    json = parser.isSet(key("json"));
    if (CliError e = GenerateCommand::applyJobs(parser); e.failed())
        return int(fail(e));
    if (command == QLatin1String("info"))
        return int(info(parser));
    if (command == QLatin1String("verify"))
        return int(verify(parser));
    return int(render(parser));
}

ExitCode KelCli::info(const QCommandLineParser& parser)
{
    const QString path = parser.positionalArguments().constFirst();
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
        if (CliError e = readPreset(path, &bytes, &content); e.failed())
            return fail(e);
        result[key("kind")] = kindName(content.kind);
        if (!content.isBank() && !content.programs.isEmpty())
            result[key("name")] = QString::fromLatin1(content.programs.constFirst().name);
        result[key("id")] = QString::fromLatin1(content.fxId);
        result[key("version")] = content.fxVersion;
        if (content.isBank())
            result[key("programs")] = content.numPrograms;
        else
            result[key("parameters")] = content.numParams;
        result[key("chunk")] = content.isChunk();
    }
    if (json) {
        Console::out(jsonLine(result));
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
    printText(out);
    return ExitCode::Done;
}

ExitCode KelCli::verify(const QCommandLineParser& parser)
{
    const QString path = parser.positionalArguments().constFirst();
    if (parser.isSet(key("plugin")) == parser.isSet(key("manifest")))
        return fail(CliError::of(ExitCode::Usage,
                                 QStringLiteral("give either --plugin LIB or --manifest M")));
    if (parser.isSet(key("manifest")))
        return verifyAgainstManifest(path, parser.value(key("manifest")));

    QByteArray bytes;
    PresetContent content;
    if (CliError e = readPreset(path, &bytes, &content); e.failed())
        return fail(e);
    if (content.isChunk())
        return fail(CliError::at(ExitCode::Input, path,
                                 QStringLiteral("a chunk keeps no values to compare with; "
                                                "check it against its manifest")));
    PluginSession plugin;
    const QString library = parser.value(key("plugin"));
    QString reason;
    if (!plugin.open(library, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    ReadBack back;
    if (!plugin.verify(bytes, {}, &back, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    if (json) {
        QJsonObject result;
        result[key("file")] = path;
        result[key("verified")] = back.verified;
        if (!back.verified)
            result[key("reason")] = back.reason;
        result[key("programs")] = back.programs;
        Console::out(jsonLine(result));
    } else {
        QString out;
        QTextStream lines(&out);
        for (const QJsonValue& value : back.programs) {
            const QJsonObject p = value.toObject();
            lines << "program " << p.value(key("index")).toInt() << ": "
                  << (p.value(key("restored")).toBool() ? "restored" : "not restored")
                  << ", largest difference " << p.value(key("max_error")).toDouble() << '\n';
        }
        lines << path << ": " << (back.verified ? QStringLiteral("verified") : back.reason) << '\n';
        lines.flush();
        printText(out);
    }
    return back.verified ? ExitCode::Done : ExitCode::Unverified;
}

ExitCode KelCli::verifyAgainstManifest(const QString& path, const QString& manifestPath)
{
    QFile manifest(manifestPath);
    if (!manifest.open(QIODevice::ReadOnly))
        return fail(CliError::at(ExitCode::Input, manifestPath, manifest.errorString()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(CliError::at(ExitCode::Input, path, file.errorString()));
    const QString name = QFileInfo(path).fileName();
    // One file a line, as the manifest is written: a manifest of a million files is not held in
    // memory to find one of them.
    QJsonObject found;
    bool isManifest = false;
    while (!manifest.atEnd()) {
        QByteArray line = manifest.readLine().trimmed();
        if (line == "\"files\": [")
            isManifest = true;
        if (line.endsWith(','))
            line.chop(1);
        if (!line.startsWith("{\"name\""))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(key("name")).toString() == name) {
            found = entry;
            break;
        }
    }
    if (manifest.error() != QFileDevice::NoError)
        return fail(CliError::at(ExitCode::Input, manifestPath, manifest.errorString()));
    if (!isManifest)
        return fail(CliError::at(ExitCode::Input, manifestPath, QStringLiteral("not a manifest")));
    const QByteArray hash = FileSaver::sha256Of(path);
    QString reason;
    if (found.isEmpty())
        reason = QStringLiteral("the manifest has no entry named \"%1\"").arg(name);
    else if (qint64(found.value(key("size")).toDouble()) != file.size())
        reason = QStringLiteral("%1 bytes, the manifest says %2")
                     .arg(file.size())
                     .arg(qint64(found.value(key("size")).toDouble()));
    else if (found.value(key("sha256")).toString() != QString::fromLatin1(hash))
        reason = QStringLiteral("its SHA-256 is not the manifest's");
    const bool verified = reason.isEmpty();
    if (json) {
        QJsonObject result;
        result[key("file")] = path;
        result[key("verified")] = verified;
        if (!verified)
            result[key("reason")] = reason;
        Console::out(jsonLine(result));
    } else {
        printText(QStringLiteral("%1: %2\n").arg(path, verified ? key("verified") : reason));
    }
    return verified ? ExitCode::Done : ExitCode::Unverified;
}

ExitCode KelCli::render(const QCommandLineParser& parser)
{
    const QString path = parser.positionalArguments().constFirst();
    if (!parser.isSet(key("plugin")))
        return fail(CliError::of(ExitCode::Usage, QStringLiteral("--plugin LIB is required")));
    QByteArray bytes;
    PresetContent content;
    if (CliError e = readPreset(path, &bytes, &content); e.failed())
        return fail(e);
    const QString wavDir = parser.value(key("wav"));
    PluginSession plugin;
    const QString library = parser.value(key("plugin"));
    QString reason;
    if (!plugin.open(library, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    QList<WorkerClient::Program> programs;
    if (!plugin.renderPreset(bytes, !wavDir.isEmpty(), &programs, &reason))
        return fail(CliError::at(ExitCode::Plugin, library, reason));
    if (!wavDir.isEmpty()) {
        if (!QDir().mkpath(wavDir))
            return fail(
                CliError::at(ExitCode::Write, wavDir, QStringLiteral("the folder cannot be made")));
        const QString stem = QFileInfo(path).completeBaseName();
        for (const WorkerClient::Program& program : programs) {
            const QString wav = QDir(wavDir).filePath(
                FileNumbering::name(stem, std::uint64_t(program.index + 1),
                                    FileNumbering::kPresetDigits, QStringLiteral("wav")));
            if (!program.signal.isEmpty() &&
                !WavWriter::write(wav, program.signal, program.channels, kWavSampleRate, &reason))
                return fail(CliError::at(ExitCode::Write, wav, reason));
        }
    }
    QJsonArray list;
    QString out;
    QTextStream lines(&out);
    for (const WorkerClient::Program& program : programs) {
        const QString name = program.index < content.programs.size()
                                 ? QString::fromLatin1(content.programs.at(program.index).name)
                                 : QString();
        QJsonObject entry;
        entry[key("index")] = program.index;
        entry[key("name")] = name;
        entry[key("verdict")] = Verdict::name(program.verdict);
        entry[key("flags")] = QJsonArray::fromStringList(program.flags);
        entry[key("peak_dbfs")] = program.peakDbfs;
        entry[key("rms_dbfs")] = program.rmsDbfs;
        if (program.hasFeatures)
            entry[key("features")] = program.features.toJson();
        list.append(entry);
        lines << program.index << '\t' << name << '\t' << Verdict::name(program.verdict) << '\t'
              << program.flags.join(QLatin1Char(',')) << '\t' << "peak "
              << QString::number(program.peakDbfs, 'f', 1) << " dBFS\trms "
              << QString::number(program.rmsDbfs, 'f', 1) << " dBFS\n";
    }
    lines.flush();
    if (json) {
        QJsonObject result;
        result[key("file")] = path;
        result[key("programs")] = list;
        Console::out(jsonLine(result));
    } else {
        printText(out);
    }
    return ExitCode::Done;
}
