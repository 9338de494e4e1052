#include "listrecovery.h"

#include "filesaver.h"
#include "kellistfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString ListRecovery::path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("unsaved-list.kel"));
}

bool ListRecovery::exists()
{
    return QFileInfo(path()).isFile();
}

bool ListRecovery::keep(const QList<FxHeaderStruct*>& records, QString* error)
{
    const QString file = path();
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("could not create the folder %1")
                         .arg(QFileInfo(file).absolutePath());
        return false;
    }
    return FileSaver::save(file, serializeKelList(records), error);
}

void ListRecovery::remove()
{
    QFile::remove(path());
}
