#include "playback.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

const char* const kModuleName = "kelplayback.so";

// Beside the program (the build tree), one folder up (the build tree's tests and benchmarks), and
// where the package installs it, beside the render worker.
QString locateModule()
{
    const QString fromEnvironment = qEnvironmentVariable("KEL_PLAYBACK");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDir dir(QCoreApplication::applicationDirPath());
    for (const QString& place :
         {QString(), QStringLiteral("../"), QStringLiteral("../libexec/olvanteramiskorpelun/")}) {
        const QString path = QDir::cleanPath(dir.filePath(place + QLatin1String(kModuleName)));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QDir::cleanPath(
        dir.filePath(QStringLiteral("../libexec/olvanteramiskorpelun/") + kModuleName));
}

} // namespace

std::unique_ptr<Playback> Playback::create(QString* error)
{
    // Loaded once and never unloaded: the sound system keeps threads of its own.
    static QLibrary module;
    static KelCreatePlayback entry = nullptr;
    if (!entry) {
        module.setFileName(locateModule());
        entry = reinterpret_cast<KelCreatePlayback>(module.resolve(KEL_PLAYBACK_ENTRY));
        if (!entry) {
            if (error)
                *error = module.errorString();
            return nullptr;
        }
    }
    return std::unique_ptr<Playback>(entry());
}
