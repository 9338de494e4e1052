/*
 * Keeps one list file per process in the application's data folder, with the process number in its
 * name. keep and remove work on this process's file, while leftover reads the number back out of
 * file names to find one whose process has ended.
 */
#include "listrecovery.h"

#include "filesaver.h"
#include "kellistfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>

namespace {

const QLatin1String kPrefix("unsaved-list-");
const QLatin1String kSuffix(".kel");

// Signal 0 delivers nothing and only checks that the process exists. Zero and negative numbers are
// ruled out first, since kill takes them as groups of processes.
bool processRuns(qint64 pid)
{
    // EPERM: a process of another user runs under that number.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString ListRecovery::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString ListRecovery::path()
{
    return QDir(folder()).filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) +
                                   kSuffix);
}

bool ListRecovery::exists()
{
    return QFileInfo(path()).isFile();
}

bool ListRecovery::keep(const QList<FxHeaderStruct*>& records, QString* error)
{
    if (!QDir().mkpath(folder())) {
        if (error)
            *error = QStringLiteral("could not create the folder %1").arg(folder());
        return false;
    }
    return FileSaver::save(path(), serializeKelList(records), error);
}

void ListRecovery::remove()
{
    QFile::remove(path());
}

QString ListRecovery::leftover()
{
    const QFileInfoList copies = QDir(folder()).entryInfoList(
        {kPrefix + QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Time);
    // QDir::Time sorts the newest first, so the first match is returned.
    for (const QFileInfo& copy : copies) {
        const QString name = copy.fileName();
        bool number = false;
        // "unsaved-list-4321.kel" gives 4321; a middle part that is no number is passed over.
        const qint64 pid = name.mid(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size())
                               .toLongLong(&number);
        if (number && !processRuns(pid))
            return copy.absoluteFilePath();
    }
    return QString();
}
