/*
 * Checks the preset writers byte for byte against files assembled by hand, then checks the reader
 * against whole, cut and altered files. Fixture supplies a header and a table of constant rows, so
 * the values in a written file are known beforehand. The chunk tests also drive a fake plug-in
 * through LoadedFake, which must be checked for a null state before use, and decode the chunk to
 * see what the plug-in had been told. The last test joins the two halves by feeding written files
 * to the reader.
 */
#include "fakes/fakeplugin.h"
#include "fixtures.h"
#include "fxheader.h"
#include "kelvsthost.h"
#include "presetfile.h"
#include "recipe.h"
#include "vst2abi.h"

#include <QBuffer>
#include <QLibrary>
#include <QtTest>
#include <algorithm>
#include <cstring>

// Makes the enum usable as a test-data column, which readerRefuses needs to carry its expected
// status.
Q_DECLARE_METATYPE(PresetInfo::Status)

namespace {

// Expected bytes are spelled out from the format's layout here, never produced by the writer.
QByteArray zeros(int size)
{
    return QByteArray(size, '\0');
}

// Fills the fixed 28-byte name field with trailing zeros: "KEL 1" gets 23 of them. The name must
// fit in the field, because nothing here cuts a longer one.
QByteArray name28(const QByteArray& name)
{
    return name + zeros(28 - name.size());
}

// The header takes 56 bytes: magic at 0, size at 4, kind at 8, format at 12, id at 16, version at
// 20, parameter count at 24, name at 28. The size field leaves out the first 8 bytes, hence 48:
// eight values give 48 + 32 = 80 in a file of 88 bytes. The id must be exactly four bytes, since a
// shorter one would shift all that follows.
QByteArray goldenProgram(const QByteArray& id, quint32 version, const QList<quint32>& bits,
                         const QByteArray& name)
{
    QByteArray out = "CcnK" + be32(48 + 4 * bits.size()) + "FxCk" + be32(1) + id + be32(version) +
                     be32(bits.size()) + name28(name);
    for (quint32 b : bits)
        out += be32(b);
    return out;
}

// The first 28 bytes are laid out as in a program, except that the count at 24 is of programs.
// With 128 zero bytes after them the header is 156 long, so the first program starts at 156 and
// the size field is 148 plus the programs.
QByteArray goldenBank(const QByteArray& id, quint32 version, const QList<QByteArray>& programs)
{
    QByteArray body;
    for (const QByteArray& p : programs)
        body += p;
    return "CcnK" + be32(148 + body.size()) + "FxBk" + be32(1) + id + be32(version) +
           be32(programs.size()) + zeros(128) + body;
}

// Eight values and their IEEE single-precision bit patterns.
const QList<float> kValues = {0.5f, 1.0f, 0.0f, -1.0f, 0.25f, 0.75f, 2.0f, 0.125f};
// Paired with kValues by index, so a change to one list needs the same change in the other. The
// values are all different, which makes a swapped or repeated parameter show, and all exact in
// binary, so they can be compared without a tolerance.
const QList<quint32> kBits = {0x3F000000, 0x3F800000, 0x00000000, 0xBF800000,
                              0x3E800000, 0x3F400000, 0x40000000, 0x3E000000};

// A current header and a table of constant rows, so every draw is known in advance.
struct Fixture
{
    FxHeaderStruct header;
    Recipe recipe;
    KelRandom random;

    Fixture(const QString& id, qint32 version, const QList<float>& values)
    {
        // The parameter count comes from the same list that fills the rows below, so header and
        // recipe agree, also for an empty list.
        header = FxHeaderStruct{QStringLiteral("Synth"), id,    version,
                                qint32(values.size()),   false, QString()};
        for (const float v : values)
            recipe.params.append(paramStruct{QStringLiteral("p"), Constant, v, v, v, 0.0f, v});
    }
};

// Takes the first `room` bytes written to it, then refuses: a full disk.
class FullDevice : public QIODevice
{
public:
    explicit FullDevice(qint64 room_) : room(room_) { open(WriteOnly | Unbuffered); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write that doesn't fit is accepted in part, and only the next one gets -1. With room for
    // 20 bytes, a first write of 28 returns 20. A writer therefore has to compare the returned
    // count with what it asked for; looking for -1 alone would miss a file that ends one byte
    // short.
    qint64 writeData(const char*, qint64 size) override
    {
        if (room <= 0)
            return -1;
        const qint64 taken = std::min(size, room);
        room -= taken;
        return taken;
    }

private:
    qint64 room;
};

// A fake loaded by the host, with the fake's own record of what it was sent since the load.
struct LoadedFake
{
    KelVstHost host;
    QLibrary library;
    // Stays null when the load or either symbol fails, so tests verify it before going on. It
    // points at the fake's own record, which keeps changing as the host makes calls.
    const FakeState* state = nullptr;

    // The same file is opened through the host and through QLibrary. Both get the one copy of the
    // module in the process, so the symbols resolved here reach the record of the plug-in the host
    // is driving.
    explicit LoadedFake(const char* name) : library(fakePath(QLatin1String(name)))
    {
        if (host.Load(fakePath(QLatin1String(name))) != KelVstHost::LoadOk || !library.load())
            return;
        const auto stateProc = reinterpret_cast<FakeStateProc>(library.resolve(kFakeStateSymbol));
        const auto resetProc = reinterpret_cast<FakeResetProc>(library.resolve(kFakeResetSymbol));
        if (stateProc && resetProc) {
            // Clears whatever was recorded during Load; bankChunk compares call counts exactly and
            // would otherwise count those too.
            resetProc();
            state = stateProc();
        }
    }
};

// On failure the result is the text "failed", which matches no expected file, so the caller's
// comparison fails without a separate check of the write result.
QByteArray writtenProgram(Fixture& f, int number)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    const PresetWriteResult result = writeProgram(&buffer, f.header, f.recipe, f.random, number);
    return result == PresetWriteResult::Ok ? out : QByteArray("failed");
}

QByteArray writtenBank(Fixture& f, int count)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    const PresetWriteResult result = writeBank(&buffer, f.header, f.recipe, f.random, count);
    return result == PresetWriteResult::Ok ? out : QByteArray("failed");
}

} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestPresetFile : public QObject
{
    Q_OBJECT
private slots:
    void program_data();
    void program();
    void bank_data();
    void bank();
    void bankDrawsEachProgramAfresh();
    void programChunk();
    void bankChunk_data();
    void bankChunk();
    void invalidChunk_data();
    void invalidChunk();
    void refusedWrites_data();
    void refusedWrites();

    void readerRefuses_data();
    void readerRefuses();
    void readerTakes_data();
    void readerTakes();
    void roundTrip();
};

void TestPresetFile::program_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("idBytes");
    QTest::addColumn<qint32>("version");
    QTest::addColumn<int>("paramCount");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("no parameters")
        << "ABCD" << QByteArray("ABCD") << 3 << 0 << 1 << QByteArray("KEL 1");
    QTest::newRow("eight parameters")
        << "ABCD" << QByteArray("ABCD") << 3 << 8 << 1 << QByteArray("KEL 1");
    // Four different bytes, so a version written in the wrong byte order can't pass.
    QTest::newRow("version in all four bytes")
        << "ABCD" << QByteArray("ABCD") << qint32(0x01020304) << 8 << 1 << QByteArray("KEL 1");
    // The test casts the version to quint32, so -2 is expected as FF FF FF FE.
    QTest::newRow("negative version")
        << "ABCD" << QByteArray("ABCD") << -2 << 1 << 1 << QByteArray("KEL 1");
    QTest::newRow("large program number")
        << "ABCD" << QByteArray("ABCD") << 1 << 1 << 1234567 << QByteArray("KEL 1234567");
    // The explicit length keeps the three zeros, which a plain C string would lose.
    QTest::newRow("one-character id padded")
        << "A" << QByteArray("A\0\0\0", 4) << 1 << 2 << 1 << QByteArray("KEL 1");
    QTest::newRow("long id cut") << "ABCDEF" << QByteArray("ABCD") << 1 << 2 << 1
                                 << QByteArray("KEL 1");
    // Each character must become one byte. As UTF-8 the first three would take two bytes each,
    // giving seven bytes and a wrong id after cutting to four.
    QTest::newRow("latin-1 id") << QString::fromLatin1("\xE9\xFF\x80x")
                                << QByteArray("\xE9\xFF\x80x") << 1 << 2 << 1
                                << QByteArray("KEL 1");
}

void TestPresetFile::program()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, idBytes);
    QFETCH(qint32, version);
    QFETCH(int, paramCount);
    QFETCH(int, number);
    QFETCH(QByteArray, name);

    Fixture f(id, version, kValues.mid(0, paramCount));
    const QByteArray written = writtenProgram(f, number);

    QCOMPARE(written.size(), 56 + 4 * paramCount);
    QCOMPARE(written, goldenProgram(idBytes, quint32(version), kBits.mid(0, paramCount), name));
}

void TestPresetFile::bank_data()
{
    QTest::addColumn<int>("paramCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");

    // 156 for the header and 10 × 88 for the programs.
    QTest::newRow("ten of eight") << 8 << 10 << 1036;
    QTest::newRow("no programs") << 8 << 0 << 156;
    QTest::newRow("programs without parameters") << 0 << 3 << 156 + 3 * 56;
    // byteSize 148 + 100 × 88 = 8948 is small; 100 × 200 parameters goes past 65535.
    QTest::newRow("byteSize above 65535") << 200 << 100 << 156 + 100 * (56 + 800);
}

void TestPresetFile::bank()
{
    QFETCH(int, paramCount);
    QFETCH(int, count);
    QFETCH(int, size);

    QList<float> values;
    QList<quint32> bits;
    for (int i = 0; i < paramCount; ++i) {
        // Repeats the eight known values, so the 200-parameter row needs no longer table.
        values << kValues[i % 8];
        bits << kBits[i % 8];
    }
    Fixture f(QStringLiteral("WXYZ"), 0x00ABCDEF, values);
    QList<QByteArray> programs;
    // Programs in a bank are named from zero: the first is "KEL 0".
    for (int k = 0; k < count; ++k)
        programs << goldenProgram("WXYZ", 0x00ABCDEF, bits, "KEL " + QByteArray::number(k));

    const QByteArray written = writtenBank(f, count);

    QCOMPARE(written.size(), size);
    // The size field again leaves out the first 8 bytes: a file of 1036 holds 1028. The largest
    // row needs 85748, or 00 01 4E F4, which a 16-bit size would cut.
    QCOMPARE(written.mid(4, 4), be32(size - 8));
    QCOMPARE(written, goldenBank("WXYZ", 0x00ABCDEF, programs));
}

void TestPresetFile::bankDrawsEachProgramAfresh()
{
    Fixture f(QStringLiteral("ABCD"), 1, {0.0f});
    // Replaces the constant row by a newly made one, whose value is drawn; with a constant the
    // programs would be equal whatever the writer did.
    f.recipe.params[0] = Recipe::newRow(QStringLiteral("p"));

    const QByteArray written = writtenBank(f, 10);
    QCOMPARE(written.size(), 156 + 10 * 60);
    QSet<QByteArray> values;
    // A program with one parameter takes 60 bytes and its value is the last four, so program 2 has
    // it at 156 + 120 + 56 = 332.
    for (int k = 0; k < 10; ++k)
        values << written.mid(156 + k * 60 + 56, 4);
    // Asks only for more than one distinct value, because independent draws may repeat.
    QVERIFY2(values.size() > 1, "every program of the bank holds the same drawn value");
}

void TestPresetFile::programChunk()
{
    LoadedFake fake("chunk");
    QVERIFY(fake.state);
    Fixture f(QStringLiteral("FkCh"), 5, kValues);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);

    QCOMPARE(writeProgramChunk(&buffer, f.header, f.recipe, f.random, fake.host, 3),
             PresetWriteResult::Ok);

    // The size of the fake's chunk for eight parameters: 72 bytes, so the file has 132.
    const int size = 40 + 4 * 8;
    QCOMPARE(out.size(), 60 + size);
    // The header is a program's 56 bytes followed by a four-byte chunk size, and 52 is that 60
    // less the first 8. The name in this header is not the one in the chunk: the plug-in is given
    // "KEL 3".
    QCOMPARE(out.left(60), "CcnK" + be32(52 + size) + "FPCh" + be32(1) + "FkCh" + be32(5) +
                               be32(8) + name28("Olvanteramiskorpelun 3") + be32(size));
    FakeProgramChunk chunk;
    QVERIFY(fakeDecodeProgramChunk(out.constData() + 60, out.size() - 60, chunk));
    // The number 3 goes into the names only; the plug-in's program 0 is the one in use.
    QCOMPARE(chunk.program, 0);
    QCOMPARE(QByteArray::fromStdString(chunk.content.name), QByteArray("KEL 3"));
    QCOMPARE(QList<float>(chunk.content.values.begin(), chunk.content.values.end()), kValues);
}

void TestPresetFile::bankChunk_data()
{
    QTest::addColumn<QString>("fake");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("programs");  // how many the file claims and the plug-in had set
    QTest::addColumn<int>("slotCount"); // how many the fake's bank chunk holds

    // Slots 10 to 15 are left as the plug-in made them.
    QTest::newRow("10 of 16 programs") << "chunk" << 10 << 10 << 16;
    // The request is capped at what the plug-in has, in the header as well as in the calls made.
    QTest::newRow("20 asked of 16 programs") << "chunk" << 20 << 16 << 16;
    // The header claims no programs and nothing is set, yet a chunk is still fetched and written.
    QTest::newRow("plug-in without programs") << "chunk_noprograms" << 10 << 0 << 1;
}

void TestPresetFile::bankChunk()
{
    QFETCH(QString, fake);
    QFETCH(int, count);
    QFETCH(int, programs);
    QFETCH(int, slotCount);

    LoadedFake loaded(fake.toLatin1().constData());
    QVERIFY(loaded.state);
    Fixture f(QStringLiteral("FkCh"), 5, kValues);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);

    QCOMPARE(writeBankChunk(&buffer, f.header, f.recipe, f.random, loaded.host, count),
             PresetWriteResult::Ok);

    // Each slot takes 60 bytes, a name of 28 and eight floats. Sixteen slots make a chunk of 976
    // and a file of 1136; one slot makes 76 and 236.
    const int size = 16 + slotCount * (28 + 4 * 8);
    QCOMPARE(out.size(), 160 + size);
    QCOMPARE(out.left(160), "CcnK" + be32(152 + size) + "FBCh" + be32(1) + "FkCh" + be32(5) +
                                be32(programs) + zeros(128) + be32(size));
    FakeBankChunk chunk;
    QVERIFY(fakeDecodeBankChunk(out.constData() + 160, out.size() - 160, chunk));
    QCOMPARE(int(chunk.programs.size()), slotCount);
    // The plug-in is left on the last program set, number 9 after ten. With none set it stays on
    // 0, where programs - 1 would give -1.
    QCOMPARE(chunk.current, std::max(programs - 1, 0));
    for (int i = 0; i < slotCount; ++i) {
        const FakeProgram& p = chunk.programs[size_t(i)];
        const bool set = i < programs;
        QCOMPARE(QByteArray::fromStdString(p.name),
                 (set ? "KEL " : "Init ") + QByteArray::number(i));
        QCOMPARE(QList<float>(p.values.begin(), p.values.end()),
                 set ? kValues : QList<float>(8, 0.0f));
    }
    // Exact counts show that nothing is sent twice and no slot past the limit is touched: 20 asked
    // of 16 gives 128 parameter calls, 16 program changes and 16 names.
    QCOMPARE(loaded.state->setParameterCount, programs * 8);
    QCOMPARE(fakeDispatchCount(*loaded.state, effSetProgram), programs);
    QCOMPARE(fakeDispatchCount(*loaded.state, effSetProgramName), programs);
}

void TestPresetFile::invalidChunk_data()
{
    QTest::addColumn<QString>("fake");
    QTest::addColumn<bool>("bank");

    // Both chunk writers meet the same three faults, so each has to reject them by itself.
    for (bool bank : {false, true}) {
        const QByteArray kind = bank ? "bank, " : "program, ";
        QTest::newRow(kind + "negative size") << "negchunk" << bank;
        QTest::newRow(kind + "null chunk with a size") << "nullchunk" << bank;
        QTest::newRow(kind + "size beyond 32 bits") << "bigchunk" << bank;
    }
}

void TestPresetFile::invalidChunk()
{
    QFETCH(QString, fake);
    QFETCH(bool, bank);

    LoadedFake loaded(fake.toLatin1().constData());
    QVERIFY(loaded.state);
    Fixture f(QStringLiteral("FkNc"), 1, kValues);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);

    const PresetWriteResult result =
        bank ? writeBankChunk(&buffer, f.header, f.recipe, f.random, loaded.host, 10)
             : writeProgramChunk(&buffer, f.header, f.recipe, f.random, loaded.host, 1);
    QCOMPARE(result, PresetWriteResult::InvalidChunk);
    // The chunk is judged before the first byte goes out, so a refusal leaves no half-written
    // header behind.
    QCOMPARE(out, QByteArray());
}

void TestPresetFile::refusedWrites_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("room");

    // room -1: a buffer opened read-only; otherwise a device that takes that many bytes.
    const QList<QPair<const char*, qint64>> kinds = {{"program", 56 + 32},
                                                     {"bank", 156 + 10 * 88},
                                                     {"program chunk", 60 + 72},
                                                     {"bank chunk", 160 + 16 + 16 * 60}};
    // The sizes must be those of the complete files, 88, 1036, 132 and 1136 bytes, or the last row
    // of each kind would not stop at the final byte. Room for 20 ends inside the header of each
    // kind, the shortest being 56.
    for (const auto& [kind, size] : kinds) {
        const QByteArray name = QByteArray(kind) + ", ";
        QTest::newRow(name + "read-only buffer") << kind << qint64(-1);
        QTest::newRow(name + "full at once") << kind << qint64(0);
        QTest::newRow(name + "full inside the header") << kind << qint64(20);
        QTest::newRow(name + "last byte refused") << kind << size - 1;
    }
}

void TestPresetFile::refusedWrites()
{
    QFETCH(QString, kind);
    QFETCH(qint64, room);

    LoadedFake fake("chunk");
    QVERIFY(fake.state);
    Fixture f(QStringLiteral("FkCh"), 5, kValues);
    QByteArray readOnly;
    QBuffer buffer(&readOnly);
    buffer.open(QIODevice::ReadOnly);
    // A room of -1 selects the read-only buffer below; the device is then built with 0 and not
    // used.
    FullDevice full(std::max<qint64>(room, 0));
    QIODevice* device = room < 0 ? static_cast<QIODevice*>(&buffer) : &full;

    PresetWriteResult result = PresetWriteResult::Ok;
    if (kind == "program")
        result = writeProgram(device, f.header, f.recipe, f.random, 1);
    else if (kind == "bank")
        result = writeBank(device, f.header, f.recipe, f.random, 10);
    else if (kind == "program chunk")
        result = writeProgramChunk(device, f.header, f.recipe, f.random, fake.host, 1);
    else
        result = writeBankChunk(device, f.header, f.recipe, f.random, fake.host, 10);
    QCOMPARE(result, PresetWriteResult::WriteFailed);
    QVERIFY(readOnly.isEmpty());
}

void TestPresetFile::readerRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<PresetInfo::Status>("status");

    using S = PresetInfo::Status;
    const QByteArray program = goldenProgram("ABCD", 3, kBits, "KEL 1");
    const QByteArray bank = goldenBank("ABCD", 3, {program});
    // The helpers take their bytes by value, so the shared program and bank stay unchanged from
    // row to row.
    auto withMagic = [](QByteArray bytes, const char* magic) { return bytes.replace(8, 4, magic); };
    auto withCount = [](QByteArray bytes, int offset, quint32 count) {
        return bytes.replace(offset, 4, be32(count));
    };

    QTest::newRow("empty") << QByteArray() << S::NotPreset;
    QTest::newRow("3 bytes") << QByteArray("Ccn") << S::NotPreset;
    QTest::newRow("wrong chunkMagic") << QByteArray(program).replace(0, 4, "CcnX") << S::NotPreset;
    QTest::newRow("chunkMagic in lower case")
        << QByteArray(program).replace(0, 4, "ccnk") << S::NotPreset;
    // Once the first four bytes match, the file counts as a damaged preset and no longer as
    // something else.
    QTest::newRow("4 bytes") << QByteArray("CcnK") << S::Invalid;
    QTest::newRow("11 bytes") << program.left(11) << S::Invalid;
    QTest::newRow("program chunk") << withMagic(program, "FPCh") << S::OpaqueChunk;
    QTest::newRow("bank chunk") << withMagic(bank, "FBCh") << S::OpaqueChunk;
    // The kind ends at byte 12, and for a chunk that is enough to decide.
    QTest::newRow("program chunk, 12 bytes")
        << withMagic(program, "FPCh").left(12) << S::OpaqueChunk;
    QTest::newRow("unknown fxMagic") << withMagic(program, "FxCK") << S::Invalid;
    // The parameter count occupies bytes 24 to 27, so 27 bytes are one too few.
    QTest::newRow("program cut in numParams") << program.left(27) << S::Invalid;
    QTest::newRow("program cut in fxID") << program.left(18) << S::Invalid;
    // In a bank the first program's count ends at 156 + 28 = 184.
    QTest::newRow("bank cut in numParams") << bank.left(183) << S::Invalid;
    QTest::newRow("bank cut in its header") << bank.left(100) << S::Invalid;
    // The count is read as signed, so this is -1 and the next row is the lowest 32-bit value.
    QTest::newRow("negative count") << withCount(program, 24, 0xFFFFFFFF) << S::Invalid;
    QTest::newRow("smallest count") << withCount(program, 24, 0x80000000) << S::Invalid;
    QTest::newRow("count above the bound")
        << withCount(program, 24, kMaxParamCount + 1) << S::Invalid;
    // Offset 180 is the count of the first program, 156 + 24; the bank's own count at 24 is left
    // alone.
    QTest::newRow("bank, count above the bound")
        << withCount(bank, 180, kMaxParamCount + 1) << S::Invalid;
}

void TestPresetFile::readerRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(PresetInfo::Status, status);

    QCOMPARE(parsePreset(bytes).status, status);
}

void TestPresetFile::readerTakes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint32>("version");
    QTest::addColumn<qint32>("count");

    const QByteArray program = goldenProgram("ABCD", 3, kBits, "KEL 1");
    QTest::newRow("program") << program << "ABCD" << 3 << 8;
    // The eight values are missing here, but the reader needs nothing past the count.
    QTest::newRow("program, exactly 28 bytes") << program.left(28) << "ABCD" << 3 << 8;
    // The id ends at its first zero, so the D after it is dropped.
    QTest::newRow("zero inside fxID")
        << goldenProgram(QByteArray("AB\0D", 4), 3, {}, "") << "AB" << 3 << 0;
    QTest::newRow("zero fxID") << goldenProgram(zeros(4), 3, {}, "") << "" << 3 << 0;
    QTest::newRow("latin-1 fxID") << goldenProgram("\xE9\xFF\x80x", 3, {}, "")
                                  << QString::fromLatin1("\xE9\xFF\x80x") << 3 << 0;
    // C8 is above 7F: taken as a signed char it would give -56 instead of 200.
    QTest::newRow("count 00 00 00 C8")
        << QByteArray(program).replace(24, 4, QByteArray("\x00\x00\x00\xC8", 4)) << "ABCD" << 3
        << 200;
    // The bound itself is allowed; one more is refused in readerRefuses.
    QTest::newRow("count at the bound") << QByteArray(program).replace(24, 4, be32(kMaxParamCount))
                                        << "ABCD" << 3 << kMaxParamCount;
    QTest::newRow("version taken as it is")
        << goldenProgram("ABCD", 0xFFFFFFFE, {}, "") << "ABCD" << -2 << 0;

    // The bank's own fields say otherwise: the first program's are taken.
    const QByteArray bank = goldenBank(
        "ZZZZ", 9,
        {goldenProgram("WXYZ", 0x01020304, kBits, "KEL 0"), goldenProgram("QQQQ", 5, {}, "KEL 1")});
    QTest::newRow("bank") << bank << "WXYZ" << 0x01020304 << 8;
    QTest::newRow("bank, first 184 bytes") << bank.left(184) << "WXYZ" << 0x01020304 << 8;
}

void TestPresetFile::readerTakes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, id);
    QFETCH(qint32, version);
    QFETCH(qint32, count);

    const PresetInfo info = parsePreset(bytes);
    QCOMPARE(info.status, PresetInfo::Status::Ok);
    QCOMPARE(info.fxId, id);
    QCOMPARE(info.fxVersion, version);
    QCOMPARE(info.numParams, count);
}

void TestPresetFile::roundTrip()
{
    Fixture f(QStringLiteral("Kx7q"), 0x00012345, kValues);

    // The window hands the reader at most the first 184 bytes.
    for (const QByteArray& written : {writtenProgram(f, 1), writtenBank(f, 10)}) {
        // The program is only 88 bytes and passes whole, while the bank is cut from 1036 to just
        // past its first program's count.
        const PresetInfo info = parsePreset(written.left(184));
        QCOMPARE(info.status, PresetInfo::Status::Ok);
        QCOMPARE(info.fxId, QStringLiteral("Kx7q"));
        QCOMPARE(info.fxVersion, 0x00012345);
        QCOMPARE(info.numParams, 8);
    }
}

QTEST_GUILESS_MAIN(TestPresetFile)
#include "tst_presetfile.moc"
