#pragma once

#include <QMessageBox>

// The program's message boxes. Qt's static QMessageBox functions make a button the default; here
// errors carry one OK button and no default, and the save prompts have no default either.
namespace Message {

inline QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const QString& informative = QString())
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setInformativeText(informative);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// The informative text of a failure: the file's name, then on a line of its own what the system
// said, when it said something.
inline QString fileReason(const QString& fileName, const QString& reason)
{
    return reason.isEmpty() ? fileName : fileName + QLatin1Char('\n') + reason;
}

// The informative text carries the reason: the file's name and what the system said.
inline void critical(QWidget* parent, const QString& title, const QString& text,
                     const QString& informative = QString())
{
    show(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, informative);
}

inline void warning(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, QMessageBox::Warning, title, text);
}

inline void information(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, QMessageBox::Information, title, text);
}

// A question whose buttons are all of equal weight: none is the default.
inline QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            const QString& informative = QString())
{
    return show(parent, QMessageBox::Question, title, text, buttons, informative);
}

// Save, Discard or Cancel; Escape gives Cancel.
inline QMessageBox::StandardButton askToSave(QWidget* parent, const QString& title,
                                             const QString& text)
{
    return show(parent, QMessageBox::Question, title, text,
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
}

} // namespace Message
