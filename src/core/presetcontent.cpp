#include "presetcontent.h"

#include <QtEndian>
#include <cstring>

namespace {

constexpr qsizetype kField = 4;
constexpr qsizetype kNameSize = 28;
constexpr qsizetype kFutureSize = 128;
constexpr qsizetype kCommonSize = 28; // chunkMagic up to the count field
constexpr qsizetype kProgramHeader = kCommonSize + kNameSize;
constexpr qsizetype kBankHeader = kCommonSize + kFutureSize;
// Far beyond any real plug-in, low enough that a count times four cannot overflow.
constexpr qint32 kMaxCount = 1 << 24;

// Reads big-endian fields at increasing offsets; every read is checked against the bytes left.
class Cursor
{
public:
    Cursor(const QByteArray& bytes, qsizetype at) : bytes(bytes), at(at) {}

    bool has(qsizetype size) const { return size >= 0 && bytes.size() - at >= size; }
    bool magic(const char (&code)[5])
    {
        if (!has(kField) || std::memcmp(bytes.constData() + at, code, kField) != 0)
            return false;
        at += kField;
        return true;
    }
    qint32 integer()
    {
        const qint32 value = qFromBigEndian<qint32>(bytes.constData() + at);
        at += kField;
        return value;
    }
    float real()
    {
        const quint32 bits = qFromBigEndian<quint32>(bytes.constData() + at);
        at += kField;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    QByteArray raw(qsizetype size)
    {
        const QByteArray part = bytes.mid(at, size);
        at += size;
        return part;
    }
    QByteArray name()
    {
        const char* start = bytes.constData() + at;
        at += kNameSize;
        return QByteArray(start, qsizetype(strnlen(start, kNameSize)));
    }
    qsizetype position() const { return at; }

private:
    const QByteArray& bytes;
    qsizetype at;
};

// One "FxCk" program at the cursor: its common fields, name and values.
bool readRegularProgram(Cursor& in, PresetContent& content, PresetContent::Program& program,
                        bool first)
{
    if (!in.has(kProgramHeader) || !in.magic("CcnK"))
        return false;
    in.integer(); // byteSize: the counts below define the layout
    if (!in.magic("FxCk"))
        return false;
    in.integer();
    const QByteArray id = in.raw(kField);
    const qint32 version = in.integer();
    const qint32 count = in.integer();
    if (count < 0 || count > kMaxCount || (!first && count != content.numParams))
        return false;
    if (first) {
        content.fxId = id;
        content.fxVersion = version;
        content.numParams = count;
    }
    program.name = in.name();
    if (!in.has(kField * count))
        return false;
    program.values.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        program.values.append(in.real());
    return true;
}

PresetContent invalid()
{
    return PresetContent{};
}

PresetContent readProgram(const QByteArray& bytes)
{
    PresetContent content;
    content.kind = PresetContent::Kind::Program;
    Cursor in(bytes, 0);
    PresetContent::Program program;
    if (!readRegularProgram(in, content, program, true))
        return invalid();
    content.programs.append(program);
    content.numPrograms = 1;
    content.status = PresetContent::Status::Ok;
    return content;
}

// The header shared by the two bank kinds, up to and with the program count and future field.
bool readBankHeader(Cursor& in, PresetContent& content, qint32& count)
{
    if (!in.has(kBankHeader))
        return false;
    in.raw(2 * kField + kField); // chunkMagic, byteSize, fxMagic: checked by the caller
    in.integer();
    content.fxId = in.raw(kField);
    content.fxVersion = in.integer();
    count = in.integer();
    in.raw(kFutureSize);
    return count >= 0 && count <= kMaxCount;
}

PresetContent readBank(const QByteArray& bytes)
{
    PresetContent content;
    content.kind = PresetContent::Kind::Bank;
    Cursor in(bytes, 0);
    qint32 count = 0;
    if (!readBankHeader(in, content, count))
        return invalid();
    const QByteArray bankId = content.fxId;
    // Each program is at least a program header: a count beyond the bytes fails early.
    if (!in.has(kProgramHeader * qsizetype(count)))
        return invalid();
    for (qint32 i = 0; i < count; ++i) {
        PresetContent::Program program;
        if (!readRegularProgram(in, content, program, i == 0))
            return invalid();
        content.programs.append(program);
    }
    content.fxId = bankId;
    content.numPrograms = count;
    content.status = PresetContent::Status::Ok;
    return content;
}

bool readChunk(Cursor& in, PresetContent& content)
{
    if (!in.has(kField))
        return false;
    const qint32 size = in.integer();
    if (size < 0 || !in.has(size))
        return false;
    content.chunk = in.raw(size);
    return true;
}

PresetContent readProgramChunk(const QByteArray& bytes)
{
    PresetContent content;
    content.kind = PresetContent::Kind::ProgramChunk;
    Cursor in(bytes, 0);
    if (!in.has(kProgramHeader))
        return invalid();
    in.raw(3 * kField);
    in.integer();
    content.fxId = in.raw(kField);
    content.fxVersion = in.integer();
    content.numParams = in.integer();
    PresetContent::Program program;
    program.name = in.name();
    content.programs.append(program);
    if (!readChunk(in, content))
        return invalid();
    content.numPrograms = 1;
    content.status = PresetContent::Status::Ok;
    return content;
}

PresetContent readBankChunk(const QByteArray& bytes)
{
    PresetContent content;
    content.kind = PresetContent::Kind::BankChunk;
    Cursor in(bytes, 0);
    qint32 count = 0;
    if (!readBankHeader(in, content, count) || !readChunk(in, content))
        return invalid();
    content.numPrograms = count;
    content.status = PresetContent::Status::Ok;
    return content;
}

bool hasKind(const QByteArray& bytes, const char (&code)[5])
{
    return bytes.size() >= 12 && std::memcmp(bytes.constData() + 8, code, kField) == 0;
}

} // namespace

PresetContent PresetContent::parse(const QByteArray& bytes)
{
    if (bytes.size() < kField || std::memcmp(bytes.constData(), "CcnK", kField) != 0) {
        PresetContent content;
        content.status = Status::NotPreset;
        return content;
    }
    if (hasKind(bytes, "FxCk"))
        return readProgram(bytes);
    if (hasKind(bytes, "FxBk"))
        return readBank(bytes);
    if (hasKind(bytes, "FPCh"))
        return readProgramChunk(bytes);
    if (hasKind(bytes, "FBCh"))
        return readBankChunk(bytes);
    return invalid();
}
