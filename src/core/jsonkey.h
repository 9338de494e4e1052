#pragma once

#include <QString>

// A key of the JSON and CBOR maps this program writes (manifests, reports, features): plain ASCII.
inline QString jsonKey(const char* text)
{
    return QString::fromLatin1(text);
}
