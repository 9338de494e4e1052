#pragma once

// Small helpers the window's tests share: the fixtures, and the widgets a user finds in it.

#include "fixtures.h"
#include "maindialog.h"

#include <QByteArray>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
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
