#include "listcommands.h"

#include "kelxml.h"
#include "listrecovery.h"
#include "message.h"
#include "savefiledialog.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>

ListCommands::ListCommands(QMainWindow* parentWindow, KelXml* entries, QString& folder)
    : QObject(parentWindow), window(parentWindow), list(entries), lastPath(folder)
{
    // Whatever changes the list shows in the title's mark.
    connect(list, &QAbstractItemModel::rowsInserted, this, &ListCommands::listChanged);
    connect(list, &QAbstractItemModel::modelReset, this, &ListCommands::listChanged);
}

void ListCommands::setBaseTitle(const QString& title)
{
    baseTitle = title;
    showState();
}

void ListCommands::showState()
{
    if (listFile.isEmpty()) {
        window->setWindowTitle(baseTitle);
        window->setWindowModified(false);
        return;
    }
    window->setWindowTitle(QFileInfo(listFile).fileName() + QStringLiteral("[*] - ") + baseTitle);
    window->setWindowModified(!list->dataSaved());
}

void ListCommands::listChanged()
{
    recoveryCurrent = false;
    showState();
}

void ListCommands::newList()
{
    if (hasUnsavedEntries() &&
        !saveOrDiscard(tr("New Vst List..."),
                       tr("Save your actual Vst list before create a new one ?")))
        return;
    list->clearVst();
    listFile.clear();
    ListRecovery::remove();
    showState();
    emit listReplaced();
}

void ListCommands::openAsked()
{
    if (hasUnsavedEntries() &&
        !saveOrDiscard(tr("Open Vst List..."),
                       tr("Save your actual Vst list before opening another one ?")))
        return;
    const QString fileName = QFileDialog::getOpenFileName(window, tr("Open Vst List"), lastPath,
                                                          tr("Olvanteramiskorpelun file (*.kel)"));
    if (fileName.isEmpty())
        return;
    open(fileName);
}

bool ListCommands::open(const QString& fileName)
{
    // A list that could not be read leaves the current header and its table as they were.
    ListProblem problem;
    const bool replaced = list->read(fileName, &problem);
    tell(problem);
    if (!replaced)
        return false;
    listFile = fileName;
    ListRecovery::remove();
    showState();
    emit listReplaced();
    return true;
}

void ListCommands::save()
{
    if (listFile.isEmpty())
        saveAs();
    else
        writeTo(listFile);
}

void ListCommands::saveAs()
{
    const QString fileName =
        askSaveFileName(window, lastPath, tr("Save Vst List"),
                        tr("Olvanteramiskorpelun file (*.kel)"), QStringLiteral("kel"), true);
    if (!fileName.isEmpty())
        writeTo(fileName);
}

bool ListCommands::writeTo(const QString& fileName)
{
    ListProblem problem;
    if (!list->write(fileName, &problem)) {
        tell(problem);
        return false;
    }
    listFile = fileName;
    ListRecovery::remove();
    showState();
    return true;
}

void ListCommands::tell(const ListProblem& problem)
{
    if (!problem.title.isEmpty())
        Message::show(window, problem.icon, problem.title, problem.text, QMessageBox::Ok,
                      problem.informative);
}

bool ListCommands::hasUnsavedEntries() const
{
    return !list->dataSaved() && list->rowCount() > 0;
}

bool ListCommands::saveOrDiscard(const QString& title, const QString& text)
{
    switch (Message::askToSave(window, title, text)) {
    case QMessageBox::Save:
        saveAs();
        // Going on after a save that did not happen would lose the list.
        return list->dataSaved();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void ListCommands::keepForRecovery()
{
    if (!hasUnsavedEntries()) {
        ListRecovery::remove();
        return;
    }
    // A copy of the list as it stands costs nothing more.
    if (recoveryCurrent && ListRecovery::exists())
        return;
    QString error;
    // Plug-in code runs on regardless: a missing copy loses nothing that is not lost without one.
    recoveryCurrent = ListRecovery::keep(list->headers(), &error);
    if (!recoveryCurrent)
        qWarning("Could not keep a copy of the unsaved list: %s", qPrintable(error));
}

void ListCommands::forgetRecovery()
{
    ListRecovery::remove();
}

bool ListCommands::offerRecovery()
{
    const QString copy = ListRecovery::leftover();
    if (copy.isEmpty())
        return false;
    const auto answer = Message::question(
        window, tr("Restore the plug-in list"), tr("Restore the plug-in list that was not saved?"),
        QMessageBox::Yes | QMessageBox::No,
        tr("The window closed while a plug-in ran, before the list was saved."));
    if (answer != QMessageBox::Yes) {
        QFile::remove(copy);
        return false;
    }
    ListProblem problem;
    const bool restored = list->read(copy, &problem);
    tell(problem);
    if (!restored)
        return false;
    // The copy becomes this window's own, kept until the list is saved or the window closes.
    ListRecovery::remove();
    recoveryCurrent = QFile::rename(copy, ListRecovery::path());
    // The restored list is in no file of the user's until it is saved.
    list->markChanged();
    listFile.clear();
    showState();
    emit listReplaced();
    return true;
}
