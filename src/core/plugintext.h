#pragma once

// The one decoder of what plug-ins write: names, units, shown values, program and effect names.

#include <QString>

// Room given to a plug-in for any text it writes: plug-ins often exceed the protocol's limits.
constexpr int kNameBufferSize = 1024;
// What the protocol's texts may need at most, zeroed before each text query.
constexpr int kTextBufferSize = 256;

// The text up to the first zero within size bytes: UTF-8 when it is valid UTF-8 (LSP plug-ins
// write units such as "°C" so), Latin-1 otherwise.
QString pluginText(const char* text, int size);
