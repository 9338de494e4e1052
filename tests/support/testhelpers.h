#pragma once

// Small helpers the tests share: fixture files, the fake plug-ins, and the window's parts.

#include "maindialog.h"

#include <QByteArray>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QString>

#ifdef KEL_FAKE_DIR
inline QString fakePath(const QString& variant)
{
    return QStringLiteral(KEL_FAKE_DIR "/fake_%1.so").arg(variant);
}
#endif

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes, or nothing when it cannot be read.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
