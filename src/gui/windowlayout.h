#pragma once

#include <QCoreApplication>

class QDockWidget;
class QLabel;
class QListView;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTableView;

// Puts the window's widgets in place: the table with the progress bar and Cancel in the middle,
// the list, the header summary and the generate button in the dock "VST List" on the left.
class WindowLayout
{
    Q_DECLARE_TR_FUNCTIONS(WindowLayout)
public:
    struct Widgets
    {
        QListView* list;
        QLabel* summary;
        QPushButton* generate;
        QTableView* table;
        QProgressBar* progress;
        QPushButton* cancel;
    };
    // The dock made; the window owns every part afterwards.
    static QDockWidget* arrange(QMainWindow* window, const Widgets& parts);
};
