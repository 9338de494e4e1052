/*
 * Reads a preset file's big-endian header and fields into a PresetContent, and asks a loaded
 * plug-in for its names and values. readPresetContent picks the layout from the code at byte 8 and
 * hands over to readProgram, readBank or readChunk. Lengths are checked against the bytes before
 * values are read, and status stays Invalid until one of the readers succeeds.
 */
#include "presetcontent.h"

#include "bigendian.h"
#include "kelvsthost.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr qsizetype kFieldSize = 4;
constexpr qsizetype kNameSize = 28;
constexpr qsizetype kIdOffset = 16;
constexpr qsizetype kVersionOffset = 20;
constexpr qsizetype kCountOffset = 24;
constexpr qsizetype kNameOffset = 28;
constexpr qsizetype kProgramHeaderSize = 56;
constexpr qsizetype kBankHeaderSize = 156;

bool hasCode(const QByteArray& bytes, qsizetype offset, const char (&code)[5])
{
    return bytes.size() >= offset + kFieldSize &&
           std::memcmp(bytes.constData() + offset, code, kFieldSize) == 0;
}

float readFloat(const char* at)
{
    const quint32 bits = quint32(import_long(at));
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which C++ does not
    // allow.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Text up to the first zero within size bytes: UTF-8 when it is valid, Latin-1 otherwise.
QString readText(const char* at, qsizetype size)
{
    // A field filled to its last byte has no zero, and then the whole size is the length.
    const qsizetype length = std::find(at, at + size, '\0') - at;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Storing the result in a QString runs the decoding, which must happen before hasError is
    // asked.
    const QString text = utf8.decode(QByteArrayView(at, length));
    return utf8.hasError() ? QString::fromLatin1(at, length) : text;
}

// One regular program at offset; false when its values run past the bytes.
bool readProgram(const QByteArray& bytes, qsizetype offset, PresetProgram& program, qint32& count)
{
    if (!hasCode(bytes, offset, "CcnK") || bytes.size() < offset + kProgramHeaderSize)
        return false;
    const char* at = bytes.constData() + offset;
    count = import_long(at + kCountOffset);
    // Dividing the bytes left, rather than multiplying count, cannot overflow: 64 bytes leave 8
    // after the header, so 2 values fit and 3 are refused.
    if (count < 0 || (bytes.size() - offset - kProgramHeaderSize) / kFieldSize < count)
        return false;
    program.name = readText(at + kNameOffset, kNameSize);
    program.values.resize(count);
    for (qint32 i = 0; i < count; ++i)
        program.values[i] = readFloat(at + kProgramHeaderSize + i * kFieldSize);
    return true;
}

// A chunk whose size field is at offset and whose bytes follow it.
bool readChunk(const QByteArray& bytes, qsizetype offset, QByteArray& chunk)
{
    if (bytes.size() < offset + kFieldSize)
        return false;
    const qint32 size = import_long(bytes.constData() + offset);
    // Bytes after the chunk are ignored.
    if (size < 0 || bytes.size() - offset - kFieldSize < size)
        return false;
    chunk = bytes.mid(offset + kFieldSize, size);
    return true;
}

bool readBank(const QByteArray& bytes, PresetContent& content)
{
    // The caller has made sure of the first 28 bytes, which include this count.
    const qint32 programs = import_long(bytes.constData() + kCountOffset);
    if (programs < 0 || bytes.size() < kBankHeaderSize)
        return false;
    qsizetype offset = kBankHeaderSize;
    qint32 firstCount = -1;
    for (qint32 k = 0; k < programs; ++k) {
        PresetProgram program;
        qint32 count = 0;
        // Every program of a bank has the same parameters.
        if (!readProgram(bytes, offset, program, count) || (firstCount >= 0 && count != firstCount))
            return false;
        firstCount = count;
        // With 3 values each, the programs start at 156, then at 156 + 56 + 12 = 224.
        offset += kProgramHeaderSize + count * kFieldSize;
        content.programs.append(std::move(program));
    }
    // A bank that holds no program counts as invalid.
    return !content.programs.isEmpty();
}

} // namespace

PresetContent readPresetContent(const QByteArray& bytes)
{
    PresetContent content;
    if (!hasCode(bytes, 0, "CcnK")) {
        content.status = PresetContent::Status::NotPreset;
        return content;
    }
    // status is still Invalid here; from this point on the id, version and count fields can be
    // read.
    if (bytes.size() < kNameOffset)
        return content;
    const char* id = bytes.constData() + kIdOffset;
    content.fxId = QString::fromLatin1(id, std::find(id, id + kFieldSize, '\0') - id);
    content.fxVersion = import_long(bytes.constData() + kVersionOffset);

    bool ok = false;
    if (hasCode(bytes, 8, "FxCk")) {
        content.kind = PresetContent::Kind::Program;
        PresetProgram program;
        qint32 count = 0;
        ok = readProgram(bytes, 0, program, count);
        // Appended even when reading failed: the end of this function clears it.
        content.programs.append(std::move(program));
    } else if (hasCode(bytes, 8, "FxBk")) {
        content.kind = PresetContent::Kind::Bank;
        ok = readBank(bytes, content);
    } else if (hasCode(bytes, 8, "FPCh")) {
        content.kind = PresetContent::Kind::ProgramChunk;
        content.programCount = 1;
        ok = readChunk(bytes, kProgramHeaderSize, content.chunk);
    } else if (hasCode(bytes, 8, "FBCh")) {
        content.kind = PresetContent::Kind::BankChunk;
        content.programCount = import_long(bytes.constData() + kCountOffset);
        ok = content.programCount >= 0 && readChunk(bytes, kBankHeaderSize, content.chunk);
    }
    // An unknown code leaves ok false. Programs read before a bank broke off are dropped, so an
    // invalid preset has none.
    if (ok)
        content.status = PresetContent::Status::Ok;
    else
        content.programs.clear();
    return content;
}

QStringList pluginProgramNames(KelVstHost& host, int count)
{
    QStringList names;
    std::vector<char> buffer(kNameBufferSize);
    for (int program = 0; program < count; ++program) {
        // A plug-in that writes nothing then gives an empty name, not the one before it.
        std::fill(buffer.begin(), buffer.end(), '\0');
        host.getProgramNameIndexed(program, buffer.data());
        // The last byte stays zero, whatever the plug-in wrote.
        names.append(readText(buffer.data(), qsizetype(buffer.size()) - 1));
    }
    return names;
}

QVector<float> pluginValues(KelVstHost& host, int program, int count)
{
    // A program outside the plug-in's range leaves the current one; one inside stays selected
    // after the call.
    if (program >= 0 && program < host.getNumberPrograms())
        host.setProgram(program);
    // Never past the plug-in's own count: a preset of another build may name more.
    count = std::min(count, host.getNumberParams());
    QVector<float> values(std::max(0, count));
    for (int i = 0; i < count; ++i)
        values[i] = host.getParameter(i);
    return values;
}
