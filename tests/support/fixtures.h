#pragma once

// What every test may need without a window: fixture files, the fake plug-ins' paths, and the
// preset format's big-endian fields spelled out from its layout (never from the code under test).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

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

// A 32-bit field as the preset format stores it.
inline QByteArray be32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(value), bytes.data());
    return bytes;
}

// The 32-bit field at that offset, or -1 when the bytes end before it.
inline qint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    if (at < 0 || at + 4 > bytes.size())
        return -1;
    return qint32(qFromBigEndian<quint32>(bytes.constData() + at));
}
