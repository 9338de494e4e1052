/*
 * Appends compact JSON objects, one to a line, to a file that open must first have created or
 * emptied.
 */
#include "featurelog.h"

#include <QJsonDocument>

bool FeatureLog::open(const QString& path)
{
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool FeatureLog::append(const QJsonObject& line)
{
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    return file.write(text) == text.size() && file.flush();
}
