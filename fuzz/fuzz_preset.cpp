// Raw bytes into the preset reader: it must never read outside them, and what it answers must be
// something the window can use.

#include "fxheader.h"
#include "presetfile.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A broken check names its line, so that the finding says which rule it broke.
void require(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "%s:%d: check failed\n", __FILE__, line);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No copy: the sanitizer sees the fuzzer's buffer, sized to the byte, so any read past it
    // shows.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const PresetInfo info = parsePreset(bytes);

    const bool preset = size >= 4 && std::memcmp(data, "CcnK", 4) == 0;
    require(preset == (info.status != PresetInfo::Status::NotPreset));
    // The window uses the fields of an accepted file only.
    if (info.status == PresetInfo::Status::Ok) {
        require(isParamCountAcceptable(info.numParams));
        require(info.fxId.size() <= 4);
    }
    return 0;
}
