/*
 * Reads files for the commands and turns each failure into an error with the Input exit code that
 * names the file. read chains the capped byte read to the preset parser, and checkFor compares a
 * parsed preset with the facts of a plug-in. checkFor expects content that was read successfully.
 */
#include "commandinput.h"

namespace CommandInput {

namespace {

QString counted(qint64 count, const char* what)
{
    // Only exactly 1 takes the singular, so 0 gives "0 programs".
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(what),
                                                    count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

// The one input reader of the core, with its reasons as kel's errors.
CliError open(const QString& path, QFile& file)
{
    QString reason;
    if (!InputFile::open(path, &file, &reason))
        return CliError::at(ExitCode::Input, path, reason);
    return CliError::none();
}

CliError readAll(const QString& path, qint64 most, QByteArray* bytes)
{
    QString reason;
    if (!InputFile::read(path, most, bytes, &reason))
        return CliError::at(ExitCode::Input, path, reason);
    return CliError::none();
}

CliError read(const QString& path, QByteArray* bytes, PresetContent* content)
{
    if (CliError e = readAll(path, kMaxPresetBytes, bytes); e.failed())
        return e;
    *content = PresetContent::parse(*bytes);
    // Tested before the general case so that a file of another sort is not called damaged. The
    // output arguments are already filled when either error is returned.
    if (content->status == PresetContent::Status::NotPreset)
        return CliError::at(ExitCode::Input, path, QStringLiteral("not a preset file"));
    if (content->status != PresetContent::Status::Ok)
        return CliError::at(
            ExitCode::Input, path,
            content->problem.isEmpty()
                ? QStringLiteral("a damaged preset file")
                : QStringLiteral("a damaged preset file: %1").arg(content->problem));
    return CliError::none();
}

CliError checkFor(const QString& path, const PresetContent& content, const PluginFacts& facts)
{
    const QString id = QString::fromLatin1(content.fxId);
    if (id != facts.id)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("the preset is for the plug-in \"%1\", not \"%2\" (%3)")
                                .arg(id, facts.id, facts.path));
    // The identifier is settled first, as counts mean little against another plug-in. A chunk's
    // parameter count is not compared.
    if (!content.isChunk() && content.numParams != facts.parameters)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("it holds %1, the plug-in \"%2\" has %3")
                                .arg(counted(content.numParams, "parameter"), facts.id)
                                .arg(facts.parameters));
    // Fewer programs than the plug-in keeps are accepted: a bank of 16 suits a plug-in with 128,
    // but not the other way round.
    if (content.isBank() && content.numPrograms > facts.programs)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("it holds %1, the plug-in \"%2\" has %3")
                                .arg(counted(content.numPrograms, "program"), facts.id)
                                .arg(facts.programs));
    return CliError::none();
}

QString kindName(PresetContent::Kind kind)
{
    // There is no default label, which lets the compiler warn when a new kind has no case.
    switch (kind) {
    case PresetContent::Kind::Program:
        return QStringLiteral("FxCk");
    case PresetContent::Kind::Bank:
        return QStringLiteral("FxBk");
    case PresetContent::Kind::ProgramChunk:
        return QStringLiteral("FPCh");
    case PresetContent::Kind::BankChunk:
        return QStringLiteral("FBCh");
    }
    return QString();
}

} // namespace CommandInput
