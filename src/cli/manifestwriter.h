#pragma once

// The manifest beside a batch, written as the files are: the run's facts first, then one line
// per complete file, then the totals. Saved through FileSaver, so that it appears whole or not
// at all, and memory stays the same whatever the count.

#include "filesaver.h"
#include <QJsonObject>

#include <QString>

class ManifestWriter
{
public:
    explicit ManifestWriter(const QString& path);
    ~ManifestWriter();
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    // The run's facts; the files follow. False when the manifest cannot be written.
    bool open(const QJsonObject& run);
    // One complete file: its name, size, SHA-256 and anything the run adds (verdicts).
    bool add(const QJsonObject& file);
    // The totals, then the manifest is saved; complete is false when the run was stopped.
    bool close(const QJsonObject& totals);
    // Leaves no manifest and no temporary file.
    void cancel();

    QString path() const { return file.fileName(); }
    QString errorString() const { return file.errorString(); }

private:
    bool put(const QByteArray& bytes);

    FileSaver file;
    bool opened = false;
    bool first = true;
};
