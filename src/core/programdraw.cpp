#include "programdraw.h"

#include "bigendian.h"
#include "kelrandom.h"
#include "portableengine.h"
#include "presetfile.h"

#include <QBuffer>
#include <cstring>
#include <memory>

namespace {

constexpr int kField = 4;
constexpr int kNameSize = 28;
constexpr int kFutureSize = 128;
constexpr int kCommonSize = 28;
constexpr int kProgramHeadSize = kCommonSize + kNameSize;
constexpr int kBankHeadSize = kCommonSize + kFutureSize;
// chunkMagic and byteSize come before what byteSize counts.
constexpr int kByteSizeEnd = 8;

std::unique_ptr<KelRandom> generator(std::uint64_t seed, std::uint64_t program,
                                     std::uint32_t redraw)
{
    const auto index = std::uint32_t(program);
    auto engine = redraw == 0 ? std::make_unique<PortableEngine>(seed, index)
                              : std::make_unique<PortableEngine>(seed, index, redraw);
    return std::make_unique<KelRandom>(std::move(engine));
}

void putInt(QByteArray& out, qint32 value)
{
    char field[kField];
    export_long(value, field);
    out.append(field, kField);
}

void putText(QByteArray& out, const QByteArray& text, int size)
{
    const QByteArray cut = text.left(size);
    out.append(cut);
    out.append(size - cut.size(), '\0');
}

void putCommon(QByteArray& out, const char* kind, qint64 fileSize, const FxHeaderStruct& header)
{
    out.append("CcnK", kField);
    putInt(out, qint32(fileSize - kByteSizeEnd));
    out.append(kind, kField);
    putInt(out, 1);
    putText(out, header.fx_id.toLatin1(), kField);
    putInt(out, header.fx_version);
}

} // namespace

ProgramDraw::ProgramDraw(const FxHeaderStruct& header, const Recipe& recipe, std::uint64_t seed)
    : header(header), recipe(recipe), seed(seed)
{
}

QByteArray ProgramDraw::programFile(std::uint64_t program, std::uint32_t redraw) const
{
    QByteArray bytes;
    bytes.reserve(programFileSize());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto random = generator(seed, program, redraw);
    if (writeProgram(&buffer, header, recipe, *random, int(program)) != PresetWriteResult::Ok)
        return {};
    return bytes;
}

QList<float> ProgramDraw::values(std::uint64_t program, std::uint32_t redraw) const
{
    auto random = generator(seed, program, redraw);
    QList<float> drawn(header.nb_param);
    for (int i = 0; i < header.nb_param; ++i)
        drawn[i] = recipe.draw(i, *random);
    return drawn;
}

QByteArray ProgramDraw::bankHead(int count) const
{
    QByteArray out;
    out.reserve(kBankHeadSize);
    putCommon(out, "FxBk", bankFileSize(count), header);
    putInt(out, count);
    out.append(kFutureSize, '\0');
    return out;
}

QByteArray ProgramDraw::programChunkFile(std::uint64_t program, const QByteArray& chunk) const
{
    QByteArray out;
    const qint64 size = kProgramHeadSize + kField + chunk.size();
    out.reserve(size);
    putCommon(out, "FPCh", size, header);
    putInt(out, header.nb_param);
    putText(out, "Olvanteramiskorpelun " + QByteArray::number(quint64(program)), kNameSize);
    putInt(out, qint32(chunk.size()));
    out.append(chunk);
    return out;
}

QByteArray ProgramDraw::bankChunkFile(int count, const QByteArray& chunk) const
{
    QByteArray out;
    const qint64 size = kBankHeadSize + kField + chunk.size();
    out.reserve(size);
    putCommon(out, "FBCh", size, header);
    putInt(out, count);
    out.append(kFutureSize, '\0');
    putInt(out, qint32(chunk.size()));
    out.append(chunk);
    return out;
}

qint64 ProgramDraw::programFileSize() const
{
    return kProgramHeadSize + qint64(kField) * header.nb_param;
}

qint64 ProgramDraw::bankFileSize(qint64 count) const
{
    return kBankHeadSize + count * programFileSize();
}
