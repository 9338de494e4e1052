#include "commandinput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CommandInput {

namespace {

QString counted(qint64 count, const char* what)
{
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(what),
                                                    count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

CliError open(const QString& path, QFile& file)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return CliError::at(ExitCode::Input, path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return CliError::at(ExitCode::Input, path, QStringLiteral("not a regular file"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return CliError::at(ExitCode::Input, path, file.errorString());
    }
    return CliError::none();
}

CliError readAll(const QString& path, qint64 most, QByteArray* bytes)
{
    QFile file;
    if (CliError e = open(path, file); e.failed())
        return e;
    const auto tooLarge = [&] {
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("larger than %1 MB").arg(most / (1024 * 1024)));
    };
    if (file.size() > most)
        return tooLarge();
    // The file can grow while it is read: the read stops past the cap either way.
    *bytes = file.read(most + 1);
    if (file.error() != QFileDevice::NoError)
        return CliError::at(ExitCode::Input, path, file.errorString());
    if (bytes->size() > most)
        return tooLarge();
    return CliError::none();
}

CliError read(const QString& path, QByteArray* bytes, PresetContent* content)
{
    if (CliError e = readAll(path, kMaxPresetBytes, bytes); e.failed())
        return e;
    *content = PresetContent::parse(*bytes);
    if (content->status == PresetContent::Status::NotPreset)
        return CliError::at(ExitCode::Input, path, QStringLiteral("not a preset file"));
    if (content->status != PresetContent::Status::Ok)
        return CliError::at(ExitCode::Input, path, QStringLiteral("a damaged preset file"));
    return CliError::none();
}

CliError checkFor(const QString& path, const PresetContent& content, const PluginFacts& facts)
{
    const QString id = QString::fromLatin1(content.fxId);
    if (id != facts.id)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("the preset is for the plug-in \"%1\", not \"%2\" (%3)")
                                .arg(id, facts.id, facts.path));
    if (!content.isChunk() && content.numParams != facts.parameters)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("it holds %1, the plug-in \"%2\" has %3")
                                .arg(counted(content.numParams, "parameter"), facts.id)
                                .arg(facts.parameters));
    if (content.isBank() && content.numPrograms > facts.programs)
        return CliError::at(ExitCode::Input, path,
                            QStringLiteral("it holds %1, the plug-in \"%2\" has %3")
                                .arg(counted(content.numPrograms, "program"), facts.id)
                                .arg(facts.programs));
    return CliError::none();
}

QString kindName(PresetContent::Kind kind)
{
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
