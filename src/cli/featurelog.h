#pragma once

// The data set's list: one JSON line per program kept (its file, index, seed, values, verdict,
// flags and features), appended as each file is saved. Each line goes out in one write of its
// own and is flushed at once, so a run stopped part-way leaves whole lines only, every one for a
// file written; a reader drops a last line without its newline, should the disk fill mid-write.

#include <QFile>
#include <QJsonObject>
#include <QString>

class FeatureLog
{
public:
    // Starts the list anew: a run writes its previews anew too.
    bool open(const QString& path);
    bool append(const QJsonObject& line);
    QString path() const { return file.fileName(); }
    QString errorString() const { return file.errorString(); }

private:
    QFile file;
};
