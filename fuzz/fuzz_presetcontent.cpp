// Raw bytes into the preset reader that kel and the render worker use: it must never read outside
// them, what it accepts must be consistent (a value per parameter of every program), and what it
// keeps must be in proportion to the bytes, so that a small file cannot claim a large memory.

#include "presetcontent.h"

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
    // No copy: the sanitizer sees the fuzzer's buffer, sized to the byte.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const PresetContent content = PresetContent::parse(bytes);

    const bool preset = size >= 4 && std::memcmp(data, "CcnK", 4) == 0;
    require(preset == (content.status != PresetContent::Status::NotPreset));
    if (content.status != PresetContent::Status::Ok)
        return 0;
    require(content.fxId.size() == 4);
    require(content.numPrograms >= 0);
    if (content.isChunk()) {
        require(content.programs.size() == (content.isBank() ? 0 : 1));
        require(content.chunk.size() <= qsizetype(size));
        return 0;
    }
    require(content.chunk.isEmpty());
    require(content.numParams >= 0);
    require(content.programs.size() == content.numPrograms);
    require(content.isBank() || content.numPrograms == 1);
    // Every value and every program header came out of the input.
    qsizetype held = 0;
    for (const PresetContent::Program& program : content.programs) {
        require(program.values.size() == content.numParams);
        require(program.name.size() <= 28 && !program.name.contains('\0'));
        held += 56 + 4 * program.values.size();
    }
    require(held <= qsizetype(size));
    return 0;
}
