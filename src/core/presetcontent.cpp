/*
 * Parses the bytes of a preset file into a PresetContent. The parse function checks the leading
 * magic, then picks one of four readers by the kind code at a fixed offset. Each reader walks the
 * bytes from the start with its own Cursor, in strict field order, and fills a local
 * PresetContent. Any failed check drops that object and returns a fresh one from invalid(), so
 * callers never get half-read fields. Regular kinds yield parameter values per program, while
 * chunk kinds yield one opaque block of bytes.
 */
#include "presetcontent.h"

#include "presetlayout.h"

#include <QtEndian>
#include <cstring>

namespace {

using namespace PresetLayout;

// Reads big-endian fields at increasing offsets; every read is checked against the bytes left.
class Cursor
{
public:
    Cursor(const QByteArray& bytes_, qsizetype at_) : bytes(bytes_), at(at_) {}

    // Subtracts instead of adding size to the position, so a huge size cannot overflow the sum.
    bool has(qsizetype size) const { return size >= 0 && bytes.size() - at >= size; }
    bool magic(const char (&code)[5])
    {
        // The position moves only on a match, so a failed test consumes nothing.
        if (!has(kFieldSize) || std::memcmp(bytes.constData() + at, code, kFieldSize) != 0)
            return false;
        at += kFieldSize;
        return true;
    }
    // Like real() and name(), this does no bounds check itself: the caller must have asked has()
    // for the bytes first.
    qint32 integer()
    {
        const qint32 value = qFromBigEndian<qint32>(bytes.constData() + at);
        at += kFieldSize;
        return value;
    }
    float real()
    {
        const quint32 bits = qFromBigEndian<quint32>(bytes.constData() + at);
        at += kFieldSize;
        float value;
        // Copies the bits after the byte swap, so the float arrives unchanged, NaN included.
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
        // Steps over the whole fixed field however short the name is; a name that fills the field
        // needs no closing zero.
        at += kNameSize;
        return QByteArray(start, qsizetype(strnlen(start, kNameSize)));
    }
    qsizetype position() const { return at; }

private:
    // Held by reference, so the byte array must outlive the cursor.
    const QByteArray& bytes;
    qsizetype at;
};

// One "FxCk" program at the cursor: its common fields, name and values.
bool readRegularProgram(Cursor& in, PresetContent& content, PresetContent::Program& program,
                        bool first)
{
    // This one check covers every header read below, up to and with the name.
    if (!in.has(kProgramHeaderSize) || !in.magic(kChunkMagic))
        return false;
    in.integer(); // byteSize: the counts below define the layout
    if (!in.magic(kProgramKind))
        return false;
    in.integer();
    const QByteArray id = in.raw(kFieldSize);
    const qint32 version = in.integer();
    const qint32 count = in.integer();
    // A bank has a single numParams, so every later program must repeat the first one's count. A
    // count of 0 is accepted.
    if (count < 0 || count > kMaxCount || (!first && count != content.numParams))
        return false;
    if (first) {
        content.fxId = id;
        content.fxVersion = version;
        content.numParams = count;
    }
    program.name = in.name();
    // Checked before the reserve, so a large count without values behind it allocates nothing.
    if (!in.has(kFieldSize * count))
        return false;
    program.values.reserve(count);
    for (qint32 i = 0; i < count; ++i)
        program.values.append(in.real());
    return true;
}

PresetContent invalid()
{
    // A new default object carries nothing over from the failed read.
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
    if (!in.has(kBankHeaderSize))
        return false;
    in.raw(2 * kFieldSize + kFieldSize); // chunkMagic, byteSize, fxMagic: checked by the caller
    in.integer();
    content.fxId = in.raw(kFieldSize);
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
    // Reading the first program overwrites fxId with that program's own id, so the bank's id is
    // kept here and put back after the loop.
    const QByteArray bankId = content.fxId;
    // Each program is at least a program header: a count beyond the bytes fails early.
    if (!in.has(kProgramHeaderSize * qsizetype(count)))
        return invalid();
    for (qint32 i = 0; i < count; ++i) {
        PresetContent::Program program;
        // Only program 0 sets the shared fields. One bad program refuses the whole bank.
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
    if (!in.has(kFieldSize))
        return false;
    const qint32 size = in.integer();
    // A size of 0 is valid and gives an empty chunk.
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
    if (!in.has(kProgramHeaderSize))
        return invalid();
    // Skips the two codes that parse() has already matched and the byte size between them.
    in.raw(3 * kFieldSize);
    in.integer();
    content.fxId = in.raw(kFieldSize);
    content.fxVersion = in.integer();
    content.numParams = in.integer();
    PresetContent::Program program;
    program.name = in.name();
    content.programs.append(program);
    // The chunk's size field directly follows the name, so the name must be read first.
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
    // The chunk holds every program the bank claims: at least a byte each. A count beyond that
    // would have the worker render millions of programs from a file of a few bytes.
    if (count > content.chunk.size()) {
        PresetContent refused = invalid();
        refused.problem = QStringLiteral("a bank chunk of %1 bytes that claims %2 programs")
                              .arg(content.chunk.size())
                              .arg(count);
        return refused;
    }
    // The programs list stays empty for this kind; only the count is known without the plug-in.
    content.numPrograms = count;
    content.status = PresetContent::Status::Ok;
    return content;
}

bool hasKind(const QByteArray& bytes, const char (&code)[5])
{
    // The length test comes first, so bytes that end before the kind code match no kind and
    // parse() falls through to invalid().
    return bytes.size() >= kKindOffset + kFieldSize &&
           std::memcmp(bytes.constData() + kKindOffset, code, kFieldSize) == 0;
}

} // namespace

PresetContent PresetContent::parse(const QByteArray& bytes)
{
    // Bytes without the leading magic are reported as NotPreset, apart from files that carry it
    // but are malformed or of an unknown kind.
    if (bytes.size() < kFieldSize || std::memcmp(bytes.constData(), kChunkMagic, kFieldSize) != 0) {
        PresetContent content;
        content.status = Status::NotPreset;
        return content;
    }
    if (hasKind(bytes, kProgramKind))
        return readProgram(bytes);
    if (hasKind(bytes, kBankKind))
        return readBank(bytes);
    if (hasKind(bytes, kChunkProgramKind))
        return readProgramChunk(bytes);
    if (hasKind(bytes, kChunkBankKind))
        return readBankChunk(bytes);
    return invalid();
}
