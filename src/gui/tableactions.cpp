/*
 * Makes one set of actions and puts the same objects in the menu, the table's context menu and the
 * toolbar, so that a change to an action shows in each place. Undo and redo come from the undo
 * stack, the row operations call TableEdits, and the two that need a dialog call back into the
 * window. The modes form a submenu in the menus but separate buttons on the toolbar.
 */
#include "tableactions.h"

#include "parammanager.h"
#include "tableedits.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QUndoStack>

QList<QAction*> TableActions::create(QWidget* owner, TableEdits* edits, QMenu* editMenu,
                                     QToolBar* editToolBar, QTableView* table,
                                     const Dialogs& dialogs)
{
    QStyle* style = owner->style();
    QUndoStack* stack = edits->undoStack();
    // The stack itself enables and disables these two and adds the step's name to the prefix, as
    // in "Undo Reset". They are therefore not in the list returned.
    QAction* undoAction = stack->createUndoAction(owner, tr("&Undo"));
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
    QAction* redoAction = stack->createRedoAction(owner, tr("&Redo"));
    redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redoAction->setIcon(style->standardIcon(QStyle::SP_ArrowForward));

    auto* modeMenu = new QMenu(tr("Set the &mode"), owner);
    modeMenu->setIcon(QIcon(QLatin1String(kModeIconFiles[Uniform])));
    const QString modeNames[] = {tr("uniform"), tr("normal"), tr("constant")};
    QList<QAction*> modeActions;
    // Modes index both the names and the icon files, so Uniform, Normal and Constant must run from
    // 0 without gaps, in the order of modeNames.
    for (int mode = Uniform; mode <= Constant; ++mode) {
        auto* action =
            new QAction(QIcon(QLatin1String(kModeIconFiles[mode])), modeNames[mode], owner);
        // The mode is captured by value, so each action keeps its own number after the loop has
        // gone on.
        QObject::connect(action, &QAction::triggered, edits,
                         [edits, mode] { edits->setMode(mode); });
        modeMenu->addAction(action);
        modeActions.append(action);
    }
    auto* valuesAction = new QAction(style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                     tr("Set the &values..."), owner);
    auto* keepAction = new QAction(QIcon(QLatin1String(kModeIconFiles[Constant])),
                                   tr("Keep the plug-in's value"), owner);
    auto* varyAction = new QAction(QIcon(QLatin1String(kModeIconFiles[Normal])),
                                   tr("Vary around the plug-in's value"), owner);
    auto* resetAction =
        new QAction(style->standardIcon(QStyle::SP_DialogResetButton), tr("Reset"), owner);
    QObject::connect(valuesAction, &QAction::triggered, owner, dialogs.setValues);
    QObject::connect(keepAction, &QAction::triggered, edits, &TableEdits::keepPluginValue);
    QObject::connect(varyAction, &QAction::triggered, owner, dialogs.varyAroundPluginValue);
    QObject::connect(resetAction, &QAction::triggered, edits, &TableEdits::reset);

    auto* separator = new QAction(owner);
    separator->setSeparator(true);
    const QList<QAction*> operations{modeMenu->menuAction(), valuesAction, keepAction, varyAction,
                                     resetAction};
    editMenu->addActions({undoAction, redoAction, separator});
    editMenu->addActions(operations);
    // The table's context menu is the Edit menu.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    // actions() gives the list as it is now, so this has to follow the additions above. Whatever
    // the menu held before the call comes along too; what is added to it later does not.
    table->addActions(editMenu->actions());

    editToolBar->addActions({undoAction, redoAction});
    editToolBar->addSeparator();
    editToolBar->addActions(modeActions);
    editToolBar->addActions({valuesAction, keepAction, varyAction, resetAction});
    // Disabling the submenu's action does not reach the mode buttons on the toolbar, so the answer
    // holds both: three modes and five operations.
    return modeActions + operations;
}
