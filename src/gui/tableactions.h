#pragma once

#include <QCoreApplication>
#include <QList>
#include <functional>

class QAction;
class QMenu;
class QTableView;
class QToolBar;
class QWidget;
class TableEdits;

// The table's edit actions (undo, redo and the row operations) in the Edit menu, the table's
// context menu and the Edit toolbar. The dialogs of "Set the values..." and "Vary around the
// plug-in's value" are the window's own, called back.
class TableActions
{
    Q_DECLARE_TR_FUNCTIONS(TableActions)
public:
    struct Dialogs
    {
        std::function<void()> setValues;
        std::function<void()> varyAroundPluginValue;
    };
    // The actions belong to owner; the answer is the row operations, available only on a
    // selection.
    static QList<QAction*> create(QWidget* owner, TableEdits* edits, QMenu* editMenu,
                                  QToolBar* editToolBar, QTableView* table, const Dialogs& dialogs);
};
