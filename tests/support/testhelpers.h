#pragma once

// Small helpers the window's tests share: the fixtures, and the widgets a user finds in it.

#include "fixtures.h"
#include "maindialog.h"

#include <QByteArray>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QString>

inline QLabel* summaryLabel(MainDialog& window)
{
    return window.findChild<QDockWidget*>()->widget()->findChild<QLabel*>();
}

inline QPushButton* generateButton(MainDialog& window)
{
    return window.findChild<QDockWidget*>()->widget()->findChild<QPushButton*>();
}

// The header summary as the window writes it.
inline QString summaryText(const QString& name, const QString& id, int version, int count,
                           bool chunk)
{
    return QStringLiteral("Vst name: %1\nVst ID: %2\nVst Version: %3\nnumber of parameters: "
                          "%4\npreset type: %5")
        .arg(name, id)
        .arg(version)
        .arg(count)
        .arg(chunk ? "chunk" : "parameters");
}

template <typename T> T* childWithText(QWidget* parent, const QString& text)
{
    for (T* child : parent->findChildren<T*>()) {
        if (child->text() == text)
            return child;
    }
    return nullptr;
}

// The window's menu of that title, as the menu bar spells it (with its &), or null.
inline QMenu* menuTitled(MainDialog& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions())
        if (action->text() == title)
            return action->menu();
    return nullptr;
}

// The action of that text in the window's menu of that title, or null.
inline QAction* menuAction(MainDialog& window, const QString& title, const QString& text)
{
    if (QMenu* menu = menuTitled(window, title))
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}
