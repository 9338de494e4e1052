/*
 * Records the actions it turns off and turns exactly those back on in the destructor, while menus,
 * tool bars, docks and the given parts are switched as a whole.
 */
#include "busyscope.h"

#include "workerthread.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>

BusyScope::BusyScope(QMainWindow* mainWindow, const QList<QWidget*>& waiting, QProgressBar* bar,
                     QPushButton* cancel, WorkerThread* thread)
    : window(mainWindow), parts(waiting), progressBar(bar), cancelButton(cancel), worker(thread)
{
    // Actions too, whose shortcuts would reach past a disabled menu.
    for (QAction* action : window->findChildren<QAction*>()) {
        // An action that is already off stays out of the list, so the destructor cannot turn on
        // one that was off before.
        if (action->isEnabled()) {
            action->setEnabled(false);
            disabledActions.append(action);
        }
    }
    setWindowEnabled(false);
    // A range of 0 to 0 makes Qt draw a moving busy bar until the first progressed signal sets a
    // real total.
    progressBar->setRange(0, 0);
    QObject::connect(worker, &WorkerThread::progressed, progressBar, [bar](int done, int total) {
        bar->setRange(0, total);
        bar->setValue(done);
    });
    // GenerationController::cancel() turns the button off, so each new scope has to turn it on.
    cancelButton->setEnabled(true);
    cancelButton->show();
}

BusyScope::~BusyScope()
{
    QObject::disconnect(worker, &WorkerThread::progressed, progressBar, nullptr);
    cancelButton->hide();
    for (const QPointer<QAction>& action : std::as_const(disabledActions))
        if (action)
            action->setEnabled(true);
    setWindowEnabled(true);
    progressBar->setRange(0, 1);
    progressBar->setValue(1);
}

void BusyScope::setWindowEnabled(bool on)
{
    window->menuBar()->setEnabled(on);
    for (QWidget* part : window->findChildren<QToolBar*>())
        part->setEnabled(on);
    for (QWidget* part : window->findChildren<QDockWidget*>())
        part->setEnabled(on);
    for (QWidget* part : std::as_const(parts))
        part->setEnabled(on);
}
