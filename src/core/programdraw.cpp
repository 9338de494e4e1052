/*
 * Turns a seed, a program number and a redraw number into values or a finished preset file held in
 * memory. A new generator is made on every call and no method changes the object, so programs can
 * be asked for in any order. Program files go through writeProgram, while bank headers and chunk
 * files are assembled here by appending fields to a byte array. An empty result means that a
 * program file could not be made.
 */
#include "programdraw.h"

#include "bigendian.h"
#include "kelrandom.h"
#include "portableengine.h"
#include "presetfile.h"
#include "presetlayout.h"

#include <QBuffer>
#include <cstring>
#include <memory>

namespace {

using namespace PresetLayout;

// Redraw 0 seeds the engine without a redraw number; later ones add theirs. The generator takes
// ownership of the engine.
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
    char field[kFieldSize];
    export_long(value, field);
    out.append(field, kFieldSize);
}

void putText(QByteArray& out, const QByteArray& text, int size)
{
    const QByteArray cut = text.left(size);
    out.append(cut);
    // Shorter texts are padded with zeros up to size, so the fields after them keep their offsets.
    out.append(size - cut.size(), '\0');
}

void putCommon(QByteArray& out, const char* kind, qint64 fileSize, const FxHeaderStruct& header)
{
    out.append(kChunkMagic, kFieldSize);
    // fileSize is the whole file; the stored size leaves out its first 8 bytes. It is narrowed to
    // 32 bits, so callers must keep files within kMaxFileSize.
    putInt(out, qint32(fileSize - kByteSizeEnd));
    out.append(kind, kFieldSize);
    putInt(out, 1);
    putText(out, header.fx_id.toLatin1(), kFieldSize);
    putInt(out, header.fx_version);
}

} // namespace

ProgramDraw::ProgramDraw(const FxHeaderStruct& header_, const Recipe& recipe_, std::uint64_t seed_)
    : header(header_), recipe(recipe_), seed(seed_)
{
}

QByteArray ProgramDraw::programFile(std::uint64_t program, std::uint32_t redraw) const
{
    return programFile(program, program, redraw);
}

// program only names the file, while stream picks the numbers: program 5 with stream 2 and redraw
// 3 is called "KEL 5" and holds the values of program 2's redraw 3.
QByteArray ProgramDraw::programFile(std::uint64_t program, std::uint64_t stream,
                                    std::uint32_t redraw) const
{
    QByteArray bytes;
    bytes.reserve(programFileSize());
    // The buffer writes straight into bytes, which must therefore be declared first and outlive
    // it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    auto random = generator(seed, stream, redraw);
    if (writeProgram(&buffer, header, recipe, *random, int(program)) != PresetWriteResult::Ok)
        return {};
    return bytes;
}

QByteArray ProgramDraw::programFileOf(const QList<float>& values, int number) const
{
    if (values.size() != header.nb_param)
        return {};
    // The table's own writer, each row constant at its value: the same layout and name.
    Recipe fixed = recipe;
    for (int i = 0; i < fixed.size(); ++i) {
        fixed.params[i].mode = Constant;
        fixed.params[i].val = values.at(i);
    }
    QByteArray bytes;
    bytes.reserve(programFileSize());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // writeProgram needs a generator, but constant rows return their value without drawing from
    // it, so the seed has no effect here.
    auto random = generator(seed, 0, 0);
    if (writeProgram(&buffer, header, fixed, *random, number) != PresetWriteResult::Ok)
        return {};
    return bytes;
}

QList<float> ProgramDraw::values(std::uint64_t program, std::uint32_t redraw) const
{
    auto random = generator(seed, program, redraw);
    QList<float> drawn(header.nb_param);
    // Same generator and ascending order as the file writer, so these are the values programFile
    // stores for the same numbers.
    for (int i = 0; i < header.nb_param; ++i)
        drawn[i] = recipe.draw(i, *random);
    return drawn;
}

// Complete program files, each with its own header, follow these 156 bytes. For 3 programs of 10
// parameters the size covers 156 + 3 * 96 = 444 bytes, so exactly count programs must be appended.
QByteArray ProgramDraw::bankHead(int count) const
{
    QByteArray out;
    out.reserve(kBankHeaderSize);
    putCommon(out, kBankKind, bankFileSize(count), header);
    putInt(out, count);
    out.append(kFutureSize, '\0');
    return out;
}

QByteArray ProgramDraw::programChunkFile(std::uint64_t program, const QByteArray& chunk) const
{
    QByteArray out;
    // The extra field holds the chunk's length: 100 bytes of chunk make a file of 56 + 4 + 100 =
    // 160.
    const qint64 size = kProgramHeaderSize + kFieldSize + chunk.size();
    out.reserve(size);
    putCommon(out, kChunkProgramKind, size, header);
    putInt(out, header.nb_param);
    putText(out, "Olvanteramiskorpelun " + QByteArray::number(quint64(program)), kNameSize);
    putInt(out, qint32(chunk.size()));
    out.append(chunk);
    return out;
}

QByteArray ProgramDraw::bankChunkFile(int count, const QByteArray& chunk) const
{
    QByteArray out;
    const qint64 size = kBankHeaderSize + kFieldSize + chunk.size();
    out.reserve(size);
    putCommon(out, kChunkBankKind, size, header);
    // The count is stored as given; it should be the number of programs the chunk was made from.
    putInt(out, count);
    out.append(kFutureSize, '\0');
    putInt(out, qint32(chunk.size()));
    out.append(chunk);
    return out;
}

qint64 ProgramDraw::programFileSize() const
{
    return kProgramHeaderSize + qint64(kFieldSize) * header.nb_param;
}

qint64 ProgramDraw::bankFileSize(qint64 count) const
{
    return kBankHeaderSize + count * programFileSize();
}
