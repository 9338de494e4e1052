#pragma once

// The manifest beside a batch, written as the files are: the run's facts first, then one line
// per complete file, then the totals. It grows as NAME.partial, each line on disk once its file
// is, so that a run that fails or is killed part-way still names the files it completed; closed,
// it is synced and renamed to NAME. Memory stays the same whatever the count.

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
    // The totals, then the manifest takes its name; complete is false when the run was stopped.
    bool close(const QJsonObject& totals);

    QString path() const { return finalPath; }
    QString partialPath() const { return finalPath + QStringLiteral(".partial"); }
    // The system's reason for the last failure, naming no file.
    QString errorString() const { return error; }

private:
    bool put(const QByteArray& bytes);
    bool fail();

    QString finalPath;
    QString error;
    int fd = -1;
    bool first = true;
};
