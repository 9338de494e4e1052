#pragma once

// The one way every front end opens what the user names as input (presets, lists, manifests):
// without blocking, so that a FIFO or a device never hangs a command, refused unless it is a
// regular file, and read only up to a cap, so that /dev/zero or a sparse file of gigabytes never
// fills the memory.

#include <QByteArray>
#include <QString>

class QFile;

class InputFile
{
public:
    // Larger than any preset a plug-in writes, or any list of plug-ins a musician keeps.
    static constexpr qint64 kMaxPresetBytes = qint64(256) << 20;
    static constexpr qint64 kMaxListBytes = qint64(256) << 20;

    // file is then open for reading on the regular file at path; false with the reason otherwise
    // (the system's words, or what the name is when it is no regular file).
    static bool open(const QString& path, QFile* file, QString* error);
    // The whole of the regular file at path, when it holds at most maxBytes.
    static bool read(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error);
    // What the existing name at path is when it is neither a regular file nor missing (a FIFO, a
    // device, a folder): empty otherwise. Libraries are checked so before they are loaded, since
    // loading a FIFO blocks as reading it does.
    static QString specialFile(const QString& path);
    // The reason a file over maxBytes is refused.
    static QString tooLarge(qint64 maxBytes);
};
