#pragma once

// What every test may need without a window: fixture files, the fake plug-ins' paths, and the
// preset format's big-endian fields spelled out from its layout (never from the code under test).

#include <QByteArray>
#include <QFile>
#include <QMap>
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

// A list entry whose rows are normal around 0.5, but for the held ones (constant at their value).
inline QByteArray entryOf(const QString& name, const QString& id, int params,
                          const QString& library, bool chunk, const QMap<int, float>& held)
{
    QByteArray xml =
        QStringLiteral("<vst name=\"%1\" fx_id=\"%2\" fx_version=\"1\" nb_param=\"%3\" "
                       "chunk=\"%4\" fx_path=\"%5\">")
            .arg(name, id)
            .arg(params)
            .arg(chunk ? "true" : "false", library)
            .toUtf8();
    for (int i = 0; i < params; ++i) {
        const bool constant = held.contains(i);
        xml += QStringLiteral("<param index=\"%1\" name=\"P%1\" mode=\"%2\" min=\"0\" max=\"1\" "
                              "mid=\"0.5\" dev=\"0.1\" val=\"%3\"/>")
                   .arg(i)
                   .arg(constant ? "constant" : "normal")
                   .arg(double(held.value(i, 0.0f)))
                   .toUtf8();
    }
    return xml + "</vst>";
}

inline QByteArray listOf(const QByteArray& entries)
{
    return "<?xml version=\"1.0\"?>\n<kel_vst_list>" + entries + "</kel_vst_list>\n";
}
