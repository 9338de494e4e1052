/*
 * Decodes plug-in text of bounded length, taking a short path for pure ASCII and trying UTF-8 only
 * when a byte has its high bit set.
 */
#include "plugintext.h"

#include <QByteArrayView>
#include <QStringDecoder>

QString pluginText(const char* text, int size)
{
    if (!text)
        return QString();
    // A negative size counts as 0, giving an empty string.
    const int length = int(qstrnlen(text, size_t(qMax(0, size))));
    bool ascii = true;
    for (int i = 0; i < length && ascii; ++i)
        ascii = (static_cast<unsigned char>(text[i]) & 0x80) == 0;
    if (ascii)
        return QString::fromLatin1(text, length);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArrayView(text, length));
    return utf8.hasError() ? QString::fromLatin1(text, length) : decoded;
}
