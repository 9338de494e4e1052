#pragma once

// The window's busy state while its worker runs, for as long as the scope lives: only Cancel
// answers, the progress bar follows the worker, and everything else waits, drawn and alive.
// Every action gets its own state back at the end.

#include <QList>
#include <QPointer>

class QAction;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QWidget;
class WorkerThread;

class BusyScope
{
public:
    // parts: widgets outside the menus, tool bars and docks that wait too (the table, the
    // generate button); they are enabled again at the end.
    BusyScope(QMainWindow* window, const QList<QWidget*>& parts, QProgressBar* progressBar,
              QPushButton* cancelButton, WorkerThread* worker);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    void setWindowEnabled(bool on);

    QMainWindow* window;
    QList<QWidget*> parts;
    QProgressBar* progressBar;
    QPushButton* cancelButton;
    WorkerThread* worker;
    QList<QPointer<QAction>> disabledActions;
};
