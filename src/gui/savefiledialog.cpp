#include "savefiledialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <unistd.h>

namespace {

// access() also refuses a read-only file system, which permission bits alone would not show.
bool canCreateFileIn(const QString& folder)
{
    return QFileInfo(folder).isDir() &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

// Where a save dialog starts: the last folder used, unless no file can be created there.
QString saveStartFolder(const QString& lastPath)
{
    const QString folder = lastPath.isEmpty() ? QDir::currentPath() : lastPath;
    return canCreateFileIn(folder) ? lastPath : QDir::homePath();
}

} // namespace

QString askSaveFileName(QWidget* parent, const QString& lastPath, const QString& caption,
                        const QString& filter, const QString& suffix, bool confirmOverwrite)
{
    QFileDialog dialog(parent, caption, saveStartFolder(lastPath), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}
