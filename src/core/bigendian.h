#pragma once

// Big-endian 32-bit fields of the preset format, and a plug-in identifier as its 4-character text.

#include <QtEndian>
#include <cstring>

inline int import_long(const char* buffer)
{
    return int(qFromBigEndian<quint32>(buffer));
}

inline void export_long(int value, char* buffer)
{
    qToBigEndian<quint32>(quint32(value), buffer);
}

// text has room for 5 bytes: the four characters and a terminating zero.
inline void import_long_char(int id, char* text)
{
    export_long(id, text);
    text[4] = '\0';
}
