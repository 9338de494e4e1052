/*
 * Sorts ready-made widgets into two panes, one in the centre of the window and one in a dock. The
 * layouts are made without a parent, and setLayout() then makes the widgets in them children of
 * the pane, which is how they come to belong to the window.
 */
#include "windowlayout.h"

#include <QBoxLayout>
#include <QDockWidget>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

QDockWidget* WindowLayout::arrange(QMainWindow* window, const Widgets& parts)
{
    auto* centralPane = new QWidget(window);
    auto* tablePane = new QWidget(centralPane);
    auto* dockPane = new QWidget(centralPane);
    auto* centralLayout = new QHBoxLayout;
    auto* tableLayout = new QVBoxLayout;
    auto* dockLayout = new QVBoxLayout;

    dockLayout->addWidget(parts.list);
    dockLayout->addWidget(parts.summary);
    dockLayout->addWidget(parts.generate);
    dockPane->setLayout(dockLayout);
    tableLayout->addWidget(parts.table);
    auto* progressLayout = new QHBoxLayout;
    progressLayout->addWidget(parts.progress);
    progressLayout->addWidget(parts.cancel);
    tableLayout->addLayout(progressLayout);
    tablePane->setLayout(tableLayout);
    centralLayout->addWidget(tablePane);
    // The table needs every pixel of a 700-pixel window for five columns: no side margins beside
    // it or in the dock, whose frame already sets them apart.
    centralLayout->setContentsMargins(0, 0, 0, 0);
    for (QLayout* layout :
         {static_cast<QLayout*>(tableLayout), static_cast<QLayout*>(dockLayout)}) {
        // The top and bottom margins stay as the style gave them; only the sides go to 0.
        const QMargins margins = layout->contentsMargins();
        layout->setContentsMargins(0, margins.top(), 0, margins.bottom());
    }
    centralPane->setLayout(centralLayout);
    window->setCentralWidget(centralPane);

    auto* dock = new QDockWidget(tr("VST List"), window);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // Replaces the default features, so the dock can be dragged between the two allowed sides but
    // neither closed nor floated.
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    // Moves dockPane from centralPane, its first parent, into the dock. Its layout is already set
    // by then.
    dock->setWidget(dockPane);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    return dock;
}
