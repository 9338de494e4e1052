#pragma once

// One file saved durably, as the window saves: QSaveFile, every write and the flush checked, then
// the commit; on any failure the old file stays whole and no temporary file is left.

#include <QByteArray>
#include <QString>

class FileSaver
{
public:
    static bool save(const QString& path, const QByteArray& bytes, QString* error);
    static QByteArray sha256(const QByteArray& bytes);
    // The SHA-256 of a file read in pieces, or empty when it cannot be read.
    static QByteArray sha256Of(const QString& path);
};
