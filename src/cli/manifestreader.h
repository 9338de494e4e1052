#pragma once

// A manifest as ManifestWriter writes it, read a line at a time: the run's facts at once, a
// file's entry on request. A manifest of a million files is never held in memory.

#include "clierror.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

class ManifestReader
{
public:
    // Reads the run's facts; an input error naming the file when it is no manifest.
    CliError open(const QString& path);
    const QJsonObject& run() const { return facts; }
    // The entry of the file of that name (empty when there is none), from the first file on.
    CliError find(const QString& name, QJsonObject* entry);
    QString path() const { return manifestPath; }

private:
    QString manifestPath;
    QFile file;
    QJsonObject facts;
    qint64 filesStart = 0;
};
