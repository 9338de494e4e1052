/*
 * Lays out preset files field by field and sends them to a device, and reads the identifying
 * fields back from an existing one. The regular writers fill buffers sized in advance through one
 * shared routine, whether the values are drawn on the spot or were drawn before. The chunk writers
 * first push the values into the plug-in, then ask it for a chunk and store that behind a header.
 * Each writer checks its device and the parameter count before it draws or touches the plug-in.
 * The reader looks at the leading codes to choose where the fields lie, and leaves the values
 * themselves unread.
 */
#include "presetfile.h"

#include "bigendian.h"
#include "chunkplugin.h"
#include "fxheader.h"
#include "presetlayout.h"
#include "recipe.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using namespace PresetLayout;

// The size fields are signed 32-bit integers, so no size above 2147483647 can be stored.
constexpr qint64 kMaxField = std::numeric_limits<qint32>::max();

// Fills a buffer sized in advance, field after field, so that a whole file is one write.
class FieldWriter
{
public:
    // The position moves on without a bounds check, so the buffer must hold every field put into
    // it. The buffers start uninitialized, so the fields must also cover them to the last byte.
    explicit FieldWriter(char* start) : at(start) {}

    void magic(const char (&code)[5])
    {
        std::memcpy(at, code, kFieldSize);
        at += kFieldSize;
    }
    void integer(qint32 value)
    {
        export_long(value, at);
        at += kFieldSize;
    }
    void real(float value)
    {
        // The float's bit pattern goes out as an integer, so it gets the same byte order as the
        // other fields: 1.0f has the bits 0x3F800000. Copying the bytes avoids reading a float
        // through an integer pointer, which the language does not allow.
        quint32 bits;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        integer(static_cast<qint32>(bits));
    }
    // Zero-padded or cut to exactly size bytes: a short or long text must not shift later fields.
    void text(const QByteArray& bytes, int size)
    {
        // With size 28, a text of 5 bytes is copied whole and followed by 23 zeros; one of 30
        // bytes loses its last 2 and gets no terminating zero.
        const int used = std::min<qsizetype>(bytes.size(), size);
        std::memcpy(at, bytes.constData(), used);
        std::memset(at + used, 0, size - used);
        at += size;
    }
    // An empty text is all padding, so this writes size zero bytes.
    void zeros(int size) { text({}, size); }
    // byteSize is the file's length without its first 8 bytes, already subtracted by the caller.
    // It is narrowed to 32 bits here, so the bank and chunk writers compare it with kMaxField
    // first.
    void common(const char (&fxMagic)[5], qint64 byteSize, const FxHeaderStruct& header)
    {
        magic(kChunkMagic);
        integer(static_cast<qint32>(byteSize));
        magic(fxMagic);
        integer(kFormatVersion);
        text(header.fx_id.toLatin1(), kFieldSize);
        integer(header.fx_version);
    }

private:
    char* at;
};

QByteArray programName(const char* prefix, int number)
{
    return QByteArray(prefix) + QByteArray::number(number);
}

// For 10 parameters this is 56 + 4 * 10 = 96 bytes. The product is taken in 64 bits, so bank sizes
// built from it can be compared with the limit before they are narrowed.
qint64 programSize(int paramCount)
{
    return kProgramHeaderSize + qint64(kFieldSize) * paramCount;
}

// The table must hold a row for every parameter the header names, or a draw would read past it.
bool canDraw(const FxHeaderStruct& header, const Recipe& recipe)
{
    return isParamCountAcceptable(header.nb_param) && header.nb_param <= recipe.size();
}

// A null device is refused here too, so the writers can use the pointer freely afterwards.
bool isWritable(QIODevice* device)
{
    return device && device->isWritable();
}

bool writeAll(QIODevice* device, const char* data, qint64 size)
{
    // A short write counts as a failure. Size 0 succeeds without touching the device, which lets
    // an empty chunk come with a null pointer.
    return size == 0 || device->write(data, size) == size;
}

PresetWriteResult writeAll(QIODevice* device, const QByteArray& bytes)
{
    return writeAll(device, bytes.constData(), bytes.size()) ? PresetWriteResult::Ok
                                                             : PresetWriteResult::WriteFailed;
}

// valueOf(i) gives parameter i's value: drawn there and then, or drawn before.
template <typename ValueOf>
void putProgram(FieldWriter& out, const FxHeaderStruct& header, const ValueOf& valueOf, int number)
{
    const int n = header.nb_param;
    // In a bank, each program repeats the full header with its own size: with 10 parameters, 96 -
    // 8 = 88.
    out.common(kProgramKind, programSize(n) - kByteSizeEnd, header);
    out.integer(n);
    out.text(programName("KEL ", number), kNameSize);
    // valueOf is called once per parameter in ascending order. With a generator behind it, that
    // order decides which number each parameter gets, so changing it changes the output for a
    // given seed.
    for (int i = 0; i < n; ++i)
        out.real(valueOf(i));
}

template <typename ValueOf>
void setParameters(ChunkPlugin& host, const FxHeaderStruct& header, const ValueOf& valueOf)
{
    // The header may come from another build of the plug-in: never past the plug-in's own count.
    const int count = std::min(header.nb_param, host.getNumberParams());
    // Values past count are not asked for, so a generator behind valueOf advances by the
    // parameters actually set.
    for (int i = 0; i < count; ++i)
        host.setParameter(i, valueOf(i));
}

// The returned function keeps references, so the recipe and the generator must outlive it. Each
// call draws afresh and moves the generator on; asking twice for the same parameter can give two
// values.
auto drawnFrom(const Recipe& recipe, KelRandom& random)
{
    return [&recipe, &random](int i) { return recipe.draw(i, random); };
}

// Refers to the list without copying it, so the list must outlive the function. An index past the
// end would give 0; holdsEveryParameter rules that out for the writers.
auto takenFrom(const QList<float>& values)
{
    return [&values](int i) { return values.value(i); };
}

// Longer programs pass, and their extra values are ignored. An empty list of programs passes as
// well, provided the parameter count is acceptable.
bool holdsEveryParameter(const FxHeaderStruct& header, const QList<QList<float>>& programs)
{
    return isParamCountAcceptable(header.nb_param) &&
           std::all_of(programs.cbegin(), programs.cend(), [&](const QList<float>& values) {
               return values.size() >= header.nb_param;
           });
}

bool isChunkUsable(qint64 size, const void* data, int headerSize)
{
    // A null pointer is accepted only with size 0, since nothing is then read through it.
    if (size < 0 || (size > 0 && !data))
        return false;
    // The stored size also counts the header past its first 8 bytes. With a program chunk's header
    // of 60 bytes, the largest chunk that fits is 2147483647 - 52 = 2147483595 bytes. The sum is
    // taken in 64 bits, so it cannot wrap before the comparison.
    return headerSize - kByteSizeEnd + size <= kMaxField;
}

// Header and chunk go out before anything else is asked of the plug-in, which owns the chunk.
PresetWriteResult writeChunkFile(QIODevice* device, const QByteArray& head, const void* chunk,
                                 qint64 size)
{
    // A failure on the chunk leaves the header already on the device; nothing is rolled back.
    if (!writeAll(device, head.constData(), head.size()))
        return PresetWriteResult::WriteFailed;
    return writeAll(device, static_cast<const char*>(chunk), size) ? PresetWriteResult::Ok
                                                                   : PresetWriteResult::WriteFailed;
}

// The program chunk of the values the host holds now, with its header.
PresetWriteResult writeHostProgramChunk(QIODevice* device, const FxHeaderStruct& header,
                                        ChunkPlugin& host, int number)
{
    // The name is set before the chunk is requested, so the plug-in already has it when it builds
    // the answer.
    host.setProgramName(programName("KEL ", number).constData(), number);

    void* chunk = nullptr;
    const int size = host.getProgramChunk(&chunk);
    // The chunk kinds add one field to the usual header: the chunk's own length, right before its
    // bytes.
    constexpr int headSize = kProgramHeaderSize + kFieldSize;
    if (!isChunkUsable(size, chunk, headSize))
        return PresetWriteResult::InvalidChunk;

    QByteArray head(headSize, Qt::Uninitialized);
    FieldWriter out(head.data());
    // A chunk of 100 bytes gives 60 - 8 + 100 = 152 here, for a file of 160 bytes.
    out.common(kChunkProgramKind, headSize - kByteSizeEnd + qint64(size), header);
    out.integer(header.nb_param);
    // The prefix takes 21 of the 28 bytes, which leaves room for seven digits; further digits are
    // cut off.
    out.text(programName("Olvanteramiskorpelun ", number), kNameSize);
    out.integer(size);
    return writeChunkFile(device, head, chunk, size);
}

PresetWriteResult writeHostBankChunk(QIODevice* device, const FxHeaderStruct& header,
                                     ChunkPlugin& host, int programs)
{
    void* chunk = nullptr;
    const int size = host.getBankChunk(&chunk);
    constexpr int headSize = kBankHeaderSize + kFieldSize;
    if (!isChunkUsable(size, chunk, headSize))
        return PresetWriteResult::InvalidChunk;

    QByteArray head(headSize, Qt::Uninitialized);
    FieldWriter out(head.data());
    out.common(kChunkBankKind, headSize - kByteSizeEnd + qint64(size), header);
    // The count must match the programs set in the plug-in, so callers pass the number they really
    // filled, not the number requested.
    out.integer(programs);
    out.zeros(kFutureSize);
    out.integer(size);
    return writeChunkFile(device, head, chunk, size);
}

} // namespace

PresetWriteResult writeProgram(QIODevice* device, const FxHeaderStruct& header,
                               const Recipe& recipe, KelRandom& random, int number)
{
    if (!isWritable(device) || !canDraw(header, recipe))
        return PresetWriteResult::WriteFailed;
    QByteArray bytes(programSize(header.nb_param), Qt::Uninitialized);
    FieldWriter out(bytes.data());
    putProgram(out, header, drawnFrom(recipe, random), number);
    return writeAll(device, bytes);
}

PresetWriteResult writeBank(QIODevice* device, const FxHeaderStruct& header, const Recipe& recipe,
                            KelRandom& random, int count)
{
    if (!isWritable(device) || !canDraw(header, recipe) || count < 0)
        return PresetWriteResult::WriteFailed;
    // Two programs of 10 parameters give 156 + 2 * 96 = 348 bytes, stored as 340. The check comes
    // before the first write, so a bank that is too large leaves the device untouched.
    const qint64 size = kBankHeaderSize + count * programSize(header.nb_param);
    if (size - kByteSizeEnd > kMaxField)
        return PresetWriteResult::WriteFailed;

    QByteArray head(kBankHeaderSize, Qt::Uninitialized);
    FieldWriter headOut(head.data());
    headOut.common(kBankKind, size - kByteSizeEnd, header);
    headOut.integer(count);
    headOut.zeros(kFutureSize);
    if (writeAll(device, head) != PresetWriteResult::Ok)
        return PresetWriteResult::WriteFailed;
    // One program's buffer, reused: a whole bank in memory would cost its page faults again.
    QByteArray program(programSize(header.nb_param), Qt::Uninitialized);
    // putProgram overwrites the whole buffer each time, so nothing of the previous program
    // remains. The one generator runs on from program to program, and a failed write leaves the
    // earlier programs on the device.
    for (int k = 0; k < count; ++k) {
        FieldWriter out(program.data());
        putProgram(out, header, drawnFrom(recipe, random), k);
        if (writeAll(device, program) != PresetWriteResult::Ok)
            return PresetWriteResult::WriteFailed;
    }
    return PresetWriteResult::Ok;
}

PresetWriteResult writeProgramChunk(QIODevice* device, const FxHeaderStruct& header,
                                    const Recipe& recipe, KelRandom& random, ChunkPlugin& host,
                                    int number)
{
    if (!isWritable(device) || !canDraw(header, recipe))
        return PresetWriteResult::WriteFailed;
    setParameters(host, header, drawnFrom(recipe, random));
    return writeHostProgramChunk(device, header, host, number);
}

PresetWriteResult writeBankChunk(QIODevice* device, const FxHeaderStruct& header,
                                 const Recipe& recipe, KelRandom& random, ChunkPlugin& host,
                                 int count)
{
    if (!isWritable(device) || !canDraw(header, recipe))
        return PresetWriteResult::WriteFailed;
    // Asking for 200 programs of a plug-in that has 128 fills 128; a negative count fills none,
    // and the bank chunk is still requested and written.
    const int programs = std::max(0, std::min(count, host.getNumberPrograms()));
    for (int i = 0; i < programs; ++i) {
        // setParameter takes no program index, so the program must be selected first; otherwise
        // the values would go to whichever program was current.
        host.setProgram(i);
        setParameters(host, header, drawnFrom(recipe, random));
        host.setProgramName(programName("KEL ", i).constData(), i);
    }
    return writeHostBankChunk(device, header, host, programs);
}

QList<float> drawProgram(const FxHeaderStruct& header, const Recipe& recipe, KelRandom& random)
{
    QList<float> values;
    if (!canDraw(header, recipe))
        return values;
    values.reserve(header.nb_param);
    // One draw per parameter, in the same order as putProgram: from the same generator state, both
    // give the same values.
    for (int i = 0; i < header.nb_param; ++i)
        values.append(recipe.draw(i, random));
    return values;
}

PresetWriteResult writeProgramValues(QIODevice* device, const FxHeaderStruct& header,
                                     const QList<float>& values, int number)
{
    if (!isWritable(device) || !holdsEveryParameter(header, {values}))
        return PresetWriteResult::WriteFailed;
    QByteArray bytes(programSize(header.nb_param), Qt::Uninitialized);
    FieldWriter out(bytes.data());
    putProgram(out, header, takenFrom(values), number);
    return writeAll(device, bytes);
}

PresetWriteResult writeBankValues(QIODevice* device, const FxHeaderStruct& header,
                                  const QList<QList<float>>& programs)
{
    if (!isWritable(device) || !holdsEveryParameter(header, programs))
        return PresetWriteResult::WriteFailed;
    // Unlike writeBank, the whole bank is built in memory and sent in a single write. An empty
    // list gives just the 156-byte header with a count of 0.
    const qint64 size = kBankHeaderSize + programs.size() * programSize(header.nb_param);
    if (size - kByteSizeEnd > kMaxField)
        return PresetWriteResult::WriteFailed;
    QByteArray bytes(size, Qt::Uninitialized);
    FieldWriter out(bytes.data());
    out.common(kBankKind, size - kByteSizeEnd, header);
    out.integer(qint32(programs.size()));
    out.zeros(kFutureSize);
    for (qsizetype k = 0; k < programs.size(); ++k)
        putProgram(out, header, takenFrom(programs.at(k)), int(k));
    return writeAll(device, bytes);
}

PresetWriteResult writeProgramChunkValues(QIODevice* device, const FxHeaderStruct& header,
                                          const QList<float>& values, ChunkPlugin& host, int number)
{
    if (!isWritable(device) || !holdsEveryParameter(header, {values}))
        return PresetWriteResult::WriteFailed;
    setParameters(host, header, takenFrom(values));
    return writeHostProgramChunk(device, header, host, number);
}

PresetWriteResult writeBankChunkValues(QIODevice* device, const FxHeaderStruct& header,
                                       const QList<QList<float>>& programs, ChunkPlugin& host)
{
    if (!isWritable(device) || !holdsEveryParameter(header, programs))
        return PresetWriteResult::WriteFailed;
    // Programs beyond the plug-in's own count are left out, and the stored count is the reduced
    // one.
    const int count = std::max(0, std::min(int(programs.size()), host.getNumberPrograms()));
    for (int i = 0; i < count; ++i) {
        host.setProgram(i);
        setParameters(host, header, takenFrom(programs.at(i)));
        host.setProgramName(programName("KEL ", i).constData(), i);
    }
    return writeHostBankChunk(device, header, host, count);
}

namespace {

// A bank's first program starts after the bank header.
constexpr int kFirstProgramOffset = kBankHeaderSize;
// Magic, size and kind take four bytes each; a shorter file cannot name its kind.
constexpr int kMagicEnd = 12;

// The length is checked before the comparison, so a short file simply does not match.
bool hasCode(const QByteArray& bytes, int offset, const char (&code)[5])
{
    return bytes.size() >= offset + kFieldSize &&
           std::memcmp(bytes.constData() + offset, code, kFieldSize) == 0;
}

PresetInfo readProgramFields(const QByteArray& bytes, int programOffset)
{
    PresetInfo info;
    // Only the 28 bytes up to the count field are required. A bank without programs ends at byte
    // 156, short of the 184 needed, and so stays Invalid.
    if (bytes.size() < programOffset + kCommonSize)
        return info;
    const char* program = bytes.constData() + programOffset;
    const char* id = program + kIdOffset;
    // The identifier ends at its first zero byte, or after four characters if it has none.
    info.fxId = QString::fromLatin1(id, std::find(id, id + kFieldSize, '\0') - id);
    info.fxVersion = import_long(program + kVersionOffset);
    info.numParams = import_long(program + kCountOffset);
    // With an unacceptable count the status stays Invalid, though the fields already read remain
    // filled in.
    if (isParamCountAcceptable(info.numParams))
        info.status = PresetInfo::Status::Ok;
    return info;
}

PresetInfo withStatus(PresetInfo::Status status)
{
    PresetInfo info;
    info.status = status;
    return info;
}

} // namespace

PresetInfo parsePreset(const QByteArray& bytes)
{
    // This comes first, so that a file too short for even the first code is NotPreset, not
    // Invalid.
    if (!hasCode(bytes, 0, kChunkMagic))
        return withStatus(PresetInfo::Status::NotPreset);
    if (bytes.size() < kMagicEnd)
        return withStatus(PresetInfo::Status::Invalid);
    if (hasCode(bytes, kKindOffset, kProgramKind))
        return readProgramFields(bytes, 0);
    // A bank's own count field holds its number of programs, so the parameter count is taken from
    // the first program instead, at byte 156 + 24 = 180.
    if (hasCode(bytes, kKindOffset, kBankKind))
        return readProgramFields(bytes, kFirstProgramOffset);
    // Nothing more is read from a chunk file: identifier, version and parameter count keep their
    // defaults.
    if (hasCode(bytes, kKindOffset, kChunkProgramKind) || hasCode(bytes, 8, kChunkBankKind))
        return withStatus(PresetInfo::Status::OpaqueChunk);
    return withStatus(PresetInfo::Status::Invalid);
}
