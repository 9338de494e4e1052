#pragma once

#include <QObject>
#include <QString>

class KelXml;
struct ListProblem;
class QMainWindow;

// The list's commands (new, open, save, save as), the question before an unsaved list is lost,
// the window's title that names the list's file, and the recovery copy kept while plug-in code
// runs. Every failure has shown its box.
class ListCommands : public QObject
{
    Q_OBJECT
public:
    ListCommands(QMainWindow* window, KelXml* list, QString& lastPath);

    // The title with no list file; a list's file name goes before it.
    void setBaseTitle(const QString& title);
    // The list's own file, empty until one is opened or saved.
    QString fileName() const { return listFile; }

    void newList();
    // Asks for a file, after asking about an unsaved list.
    void openAsked();
    // Replaces the list with the file's; false, after a box, when it could not be read.
    bool open(const QString& fileName);
    // To the list's own file, or asked for one when it has none.
    void save();
    void saveAs();
    // An empty list has nothing to lose, whatever its saved flag says.
    bool hasUnsavedEntries() const;
    // Asks to save the list before it is lost; true when the command may go on.
    bool saveOrDiscard(const QString& title, const QString& text);

    // Before plug-in code runs in the window: an unsaved list is copied where the next start finds
    // it.
    void keepForRecovery();
    // The window closes normally: no copy is left.
    void forgetRecovery();
    // At start: offers the copy a crash left; true when the list was restored.
    bool offerRecovery();

    // The title and its unsaved mark as the list stands.
    void showState();
    // An entry was added or edited, or the list replaced.
    void listChanged();

signals:
    // Another list, or none, replaced the one shown.
    void listReplaced();

private:
    bool writeTo(const QString& fileName);
    // The box of what went wrong with a list file, when something did.
    void tell(const ListProblem& problem);

    QMainWindow* window;
    KelXml* list;
    QString& lastPath;
    QString baseTitle;
    QString listFile;
    // The recovery copy holds the list as it stands.
    bool recoveryCurrent = false;
};
