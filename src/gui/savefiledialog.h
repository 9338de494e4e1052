#pragma once

#include <QString>

class QWidget;

// A save dialog as every command of the window asks for a file: a dialog object rather than the
// static function, for the suffix a typed name lacks; it starts in lastPath unless no file can be
// created there. Empty when the user cancelled.
QString askSaveFileName(QWidget* parent, const QString& lastPath, const QString& caption,
                        const QString& filter, const QString& suffix, bool confirmOverwrite);
