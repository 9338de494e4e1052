/*
 * Loads fake plug-in libraries through KelVstHost and checks what the host reports, what it sends
 * to the plug-in and what its callback answers. Many tests open a second handle on the same
 * library to read the fake's own record of calls, which stays readable after the host has closed
 * the plug-in. Tests that check for an unload take no such handle, since it would keep the library
 * mapped, and look at the process's memory map instead. The callback is tested both by calling it
 * directly with a hand-made effect and by fakes that call it while they load.
 */
#include "fakes/fakeplugin.h"
#include "fixtures.h"
#include "kelvsthost.h"
#include "vst2abi.h"
#include <QtTest>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <cstring>

namespace {

// Whether the library file is mapped into this process: the only outside view of an unload.
bool isMapped(const QString& path)
{
    // The memory map lists resolved paths, so symbolic links are followed first. A missing file
    // gives an empty path, which contains() would find in any text, hence the early return.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(canonical.toUtf8());
}

// The test's own handle on a fake, by variant name.
class FakeLibrary : public FakeHandle
{
public:
    // The encoded name is a temporary that lives until the base constructor returns, so the
    // pointer is good for that call only.
    explicit FakeLibrary(const QString& variant)
        : FakeHandle(QFile::encodeName(fakePath(variant)).constData())
    {
    }
};

// One call to the hand-made dispatcher, without its effect and pointer arguments.
struct Sent
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};
// Global because a dispatcher is a plain function pointer and cannot carry a reference to the
// test. It outlives each data row, so a test clears it before use.
std::vector<Sent> sentToHandMade;

intptr_t recordingDispatcher(AEffect*, int32_t opcode, int32_t index, intptr_t value, void*,
                             float opt)
{
    sentToHandMade.push_back({opcode, index, value, opt});
    return 0;
}

} // namespace

class TestKelVstHost : public QObject
{
    Q_OBJECT
private slots:
    void emptyHostAnswersNothing();
    void failedLoads_data();
    void failedLoads();
    void wrongMagicIsNeverCalled();
    void loadReadsInstance_data();
    void loadReadsInstance();
    void opensOnceAndClosesOnce();
    void parameterIndexesStayInRange();
    void remembersLibraryPath();
    void useChunkFollowsFlagBit_data();
    void useChunkFollowsFlagBit();
    void chunkReflectsWhatWasSet();
    void chunkWithoutPrograms();
    void chunkGoesBackAndProgramNamesStayInRange();
    void unusableChunkAnswers_data();
    void unusableChunkAnswers();
    void longNamesAreCut();
    void callbackAnswers_data();
    void callbackAnswers();
    void callbackFakeRecordsAnswers();
    void oddCallbacksAnswerZero();
};

void TestKelVstHost::emptyHostAnswersNothing()
{
    // Nothing is loaded here, so each getter has to answer from its own check instead of reading
    // through an absent effect.
    KelVstHost host;
    QVERIFY(!host.isVstLoaded());
    QCOMPARE(host.getFxId(), 0);
    QCOMPARE(host.getFxVersion(), 0);
    QCOMPARE(host.getNumberParams(), 0);
    QCOMPARE(host.getNumberPrograms(), 0);
    QVERIFY(!host.getName());
    QVERIFY(!host.useChunk());
    void* data = nullptr;
    // Not 0, because 0 bytes is a valid answer of a loaded plug-in that has no chunk.
    QCOMPARE(host.getProgramChunk(&data), kInvalidChunk);
    QCOMPARE(host.getBankChunk(&data), kInvalidChunk);
    host.setParameter(0, 0.5f);
    host.Close();
    host.Close();
    QVERIFY(!host.isVstLoaded());
}

// Each answer names the stage at which the load stopped: opening the library, finding the entry
// point, getting an instance, checking its magic.
void TestKelVstHost::failedLoads_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("answer");
    // The null variant tells the test to write a text file of its own: the path exists, unlike in
    // the next row, but holds no library.
    QTest::newRow("not a library") << QString() << int(KelVstHost::LoadLibraryFailed);
    QTest::newRow("missing file") << QStringLiteral("missing")
                                  << int(KelVstHost::LoadLibraryFailed);
    QTest::newRow("no entry point")
        << QStringLiteral("noentry") << int(KelVstHost::LoadNoEntryPoint);
    QTest::newRow("null instance")
        << QStringLiteral("nullentry") << int(KelVstHost::LoadNoInstance);
    QTest::newRow("wrong magic") << QStringLiteral("badmagic") << int(KelVstHost::LoadBadMagic);
}

void TestKelVstHost::failedLoads()
{
    QFETCH(QString, variant);
    QFETCH(int, answer);

    QTemporaryDir dir;
    QString path = fakePath(variant);
    if (variant.isEmpty()) {
        path = dir.filePath(QStringLiteral("text.so"));
        // Goes out of scope before Load(), which closes the file and puts its bytes on disk.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is no library\n");
    }

    // No FakeLibrary is opened in this test: its handle would keep the library mapped, and the
    // isMapped() checks would fail even after a correct clean-up.
    KelVstHost host;
    QCOMPARE(host.Load(path), answer);
    QVERIFY(!host.isVstLoaded());
    QCOMPARE(host.getFxId(), 0);
    QCOMPARE(host.getNumberParams(), 0);
    QVERIFY(!host.getName());
    // A failed load cleans up after itself: nothing stays mapped.
    QVERIFY(!isMapped(path));
    // After a failed load there is nothing left to release, so closing once or twice must change
    // nothing.
    host.Close();
    QVERIFY(!isMapped(path));
    host.Close();
    QVERIFY(!host.isVstLoaded());
}

// An instance with the wrong magic may not have the layout of an AEffect at all, so none of its
// function pointers may be called, not even to close it.
void TestKelVstHost::wrongMagicIsNeverCalled()
{
    FakeLibrary fake(QStringLiteral("badmagic"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("badmagic"))), int(KelVstHost::LoadBadMagic));
    // The entry point did run, so the zero calls counted below come from the host holding back and
    // not from a load that failed earlier.
    QCOMPARE(fake.state().entryCalls, 1);
    QVERIFY(!host.useChunk());
    host.setParameter(0, 0.5f);
    host.Close();
    QCOMPARE(fake.state().recordCalls, 0);
    QVERIFY(!fake.state().closed);
}

void TestKelVstHost::loadReadsInstance_data()
{
    QTest::addColumn<QString>("variant");
    // Four ASCII characters packed with the first in the highest byte: 0x466B5267 is 46 6B 52 67,
    // or "FkRg".
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("params");
    QTest::addColumn<int>("programs");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("chunk");
    // The text for index 2. The fakes number these names from one, hence "Gain 3" and "Cut 3".
    QTest::addColumn<QByteArray>("paramName");
    QTest::newRow("regular") << "regular" << 0x466B5267 << 3 << 8 << 16
                             << QByteArray("Fake Regular") << false << QByteArray("Gain 3");
    QTest::newRow("VSTPluginMain only")
        << "vstpluginmain" << 0x466B5670 << 3 << 8 << 16 << QByteArray("Fake VSTPluginMain")
        << false << QByteArray("Gain 3");
    QTest::newRow("chunk") << "chunk" << 0x466B4368 << 5 << 8 << 16 << QByteArray("Fake Chunk")
                           << true << QByteArray("Cut 3");
    // The second byte of the id is zero. The host hands the number on untouched; only code that
    // turns it into text has to care about the gap.
    QTest::newRow("zero in id") << "zeroid" << 0x41004344 << 1 << 8 << 16
                                << QByteArray("Fake Zero Id") << false << QByteArray("Gain 3");
    // Taken as the plug-in gives it; the bound is the import's business.
    QTest::newRow("huge count") << "hugecount" << 0x466B4863 << 1 << 2000000000 << 16
                                << QByteArray("Fake Huge Count") << false << QByteArray("Gain 3");
}

void TestKelVstHost::loadReadsInstance()
{
    QFETCH(QString, variant);
    QFETCH(int, id);
    QFETCH(int, version);
    QFETCH(int, params);
    QFETCH(int, programs);
    QFETCH(QByteArray, name);
    QFETCH(bool, chunk);
    QFETCH(QByteArray, paramName);

    const QString path = fakePath(variant);
    KelVstHost host;
    QCOMPARE(host.Load(path), int(KelVstHost::LoadOk));
    QVERIFY(host.isVstLoaded());
    QCOMPARE(host.getFxId(), id);
    QCOMPARE(host.getFxVersion(), version);
    QCOMPARE(host.getNumberParams(), params);
    QCOMPARE(host.getNumberPrograms(), programs);
    QCOMPARE(host.useChunk(), chunk);
    const std::unique_ptr<char[]> effectName = host.getName();
    QVERIFY(effectName);
    QCOMPARE(QByteArray(effectName.get()), name);
    // getParamName() is not told the size of the buffer, so the caller has to provide the full
    // kNameBufferSize.
    std::vector<char> text(kNameBufferSize, 0);
    host.getParamName(2, text.data());
    QCOMPARE(QByteArray(text.data()), paramName);

    host.Close();
    QVERIFY(!host.isVstLoaded());
    // After closing, the getters answer as they do for a host that never loaded anything.
    QCOMPARE(host.getFxId(), 0);
    QVERIFY(!isMapped(path));
}

void TestKelVstHost::opensOnceAndClosesOnce()
{
    FakeLibrary fake(QStringLiteral("regular"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("regular"))), int(KelVstHost::LoadOk));
    // A reference, not a copy: the counts read further down include calls made after this line.
    const FakeState& state = fake.state();
    QCOMPARE(state.entryCalls, 1);
    // Opened, told the rate and block size once, then resumed, before anything else is asked.
    const std::vector<FakeDispatchRecord> opening = {{effOpen, 0, 0, 0.0f, true},
                                                     {effSetSampleRate, 0, 0, 48000.0f, true},
                                                     {effSetBlockSize, 0, 512, 0.0f, true},
                                                     {effMainsChanged, 0, 1, 0.0f, true}};
    // The count is compared first, because the loop alone would not notice a fifth message after
    // the expected four.
    QCOMPARE(state.dispatchCount, int(opening.size()));
    for (size_t i = 0; i < opening.size(); ++i) {
        const FakeDispatchRecord& sent = state.dispatches[i];
        QCOMPARE(sent.opcode, opening[i].opcode);
        QCOMPARE(sent.index, opening[i].index);
        QCOMPARE(sent.value, opening[i].value);
        QCOMPARE(sent.opt, opening[i].opt);
        QCOMPARE(sent.ptrNull, opening[i].ptrNull);
    }

    host.setParameter(5, 1.5f);
    QCOMPARE(state.setParameterCount, 1);
    QCOMPARE(state.setParameters[0].index, 5);
    QCOMPARE(state.setParameters[0].value, 1.5f); // passed on unclamped

    // The second close must send nothing. Across the whole life there is one effOpen, one effClose
    // and two effMainsChanged: the resume while loading and the suspend here.
    host.Close();
    host.Close();
    QCOMPARE(fakeDispatchCount(state, effOpen), 1);
    QCOMPARE(fakeDispatchCount(state, effClose), 1);
    QCOMPARE(fakeDispatchCount(state, effMainsChanged), 2);
    // Suspended just before it is closed.
    QCOMPARE(state.dispatchCount, int(opening.size()) + 2);
    // Six messages in all, so the suspend is at index 4 and the close at 5. The order matters: a
    // plug-in is switched off before it is told to go away.
    const FakeDispatchRecord& suspend = state.dispatches[state.dispatchCount - 2];
    QCOMPARE(suspend.opcode, effMainsChanged);
    QCOMPARE(suspend.value, intptr_t(0));
    QCOMPARE(state.dispatches[state.dispatchCount - 1].opcode, effClose);
}

void TestKelVstHost::parameterIndexesStayInRange()
{
    // The fake aborts on any index outside 0 … 7, as a real plug-in crashes.
    FakeLibrary fake(QStringLiteral("chunk"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("chunk"))), int(KelVstHost::LoadOk));
    const FakeState& state = fake.state();
    // Taken after the opening sequence, so any message sent for a bad index would raise the count.
    const int sentBefore = state.dispatchCount;

    // One below the range, the first past it, one far past it, and one that does not fit an int.
    // Converting INT_MAX to long before adding avoids an int overflow. Cut to int for
    // getParamName(), the last value becomes negative, while isParamIndex() gets it whole.
    for (long index : {-1L, 8L, 1004L, long(INT_MAX) + 1}) {
        QVERIFY(!host.isParamIndex(index));
        std::vector<char> text(kNameBufferSize, 0);
        QCOMPARE(host.getParamName(int(index), text.data()), 0);
        QCOMPARE(text[0], '\0');
        host.setParameter(index, 0.5f);
        // A rejected index reads as 0.0, the same value as a parameter set to zero, so callers
        // that need the difference must ask isParamIndex() first.
        QCOMPARE(host.getParameter(index), 0.0f);
    }
    QCOMPARE(state.dispatchCount, sentBefore);
    QCOMPARE(state.setParameterCount, 0);

    // The first and last index reach the plug-in.
    QVERIFY(host.isParamIndex(0) && host.isParamIndex(7));
    host.setParameter(7, 0.75f);
    QCOMPARE(host.getParameter(7), 0.75f);
    QCOMPARE(state.setParameterCount, 1);
    host.Close();
    // With nothing loaded there are no parameters, so even index 0 is out of range.
    QVERIFY(!host.isParamIndex(0));
}

// The path is kept only while an instance is loaded: it is empty before the first load, empty
// again after closing, and a failed load does not set it.
void TestKelVstHost::remembersLibraryPath()
{
    KelVstHost host;
    QCOMPARE(host.libraryPath(), QString());
    const QString path = fakePath(QStringLiteral("chunk"));
    QCOMPARE(host.Load(path), int(KelVstHost::LoadOk));
    QCOMPARE(host.libraryPath(), path);
    host.Close();
    QCOMPARE(host.libraryPath(), QString());
    // A library without an instance is no plug-in to name rows from.
    QCOMPARE(host.Load(fakePath(QStringLiteral("badmagic"))), int(KelVstHost::LoadBadMagic));
    QCOMPARE(host.libraryPath(), QString());
}

void TestKelVstHost::useChunkFollowsFlagBit_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<bool>("chunk");
    QTest::newRow("0x20") << QByteArray("0x20") << true;
    // Sets the five bits below 0x20 and not that one, so a host that merely tested the flags for
    // being non-zero would fail here. The row after it sets all bits, so a comparison for equality
    // with 0x20 would fail there.
    QTest::newRow("0x1F") << QByteArray("0x1F") << false;
    QTest::newRow("all bits") << QByteArray("-1") << true;
    QTest::newRow("0") << QByteArray("0") << false;
}

void TestKelVstHost::useChunkFollowsFlagBit()
{
    QFETCH(QByteArray, flags);
    QFETCH(bool, chunk);

    // Set only around the load. It is removed before the first check, since a failing QCOMPARE
    // returns at once and would leave the variable behind for later tests.
    qputenv("FAKE_FLAGS", flags);
    KelVstHost host;
    const int answer = host.Load(fakePath(QStringLiteral("sized")));
    qunsetenv("FAKE_FLAGS");
    QCOMPARE(answer, int(KelVstHost::LoadOk));
    QCOMPARE(host.useChunk(), chunk);
}

void TestKelVstHost::chunkReflectsWhatWasSet()
{
    FakeLibrary fake(QStringLiteral("chunk"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("chunk"))), int(KelVstHost::LoadOk));

    const FakeState& state = fake.state();
    // Number of messages sent while opening; the records this test looks at are counted from here.
    // Parameters go through a function of their own and not through the dispatcher, so the program
    // name is at opened + 1 although two setParameter() calls come before it.
    const int opened = state.dispatchCount;
    host.setProgram(2);
    host.setParameter(0, 0.25f);
    host.setParameter(7, 0.75f);
    host.setProgramName("KEL 2", 2);

    const FakeDispatchRecord& setProgram = state.dispatches[opened];
    QCOMPARE(setProgram.opcode, effSetProgram);
    QCOMPARE(setProgram.index, 0);
    QCOMPARE(setProgram.value, intptr_t(2));
    const FakeDispatchRecord& setName = state.dispatches[opened + 1];
    QCOMPARE(setName.opcode, effSetProgramName);
    // For the name the program number travels in index, whereas effSetProgram carries it in value.
    QCOMPARE(setName.index, 2);
    QCOMPARE(setName.value, intptr_t(0));

    void* data = nullptr;
    const int programSize = host.getProgramChunk(&data);
    // 72 bytes: the fake's fixed part of 40, then 4 for each of its eight values.
    QCOMPARE(programSize, 40 + 4 * 8);
    QCOMPARE(state.dispatches[opened + 2].opcode, effGetChunk);
    // Index 1 asks for the current program alone, index 0 further down for the whole bank.
    QCOMPARE(state.dispatches[opened + 2].index, 1);
    FakeProgramChunk program;
    QVERIFY(fakeDecodeProgramChunk(data, size_t(programSize), program));
    QCOMPARE(program.program, 2);
    QCOMPARE(program.content.name, std::string("KEL 2"));
    // The first and the last parameter are checked, so values that are shifted or cut short would
    // show.
    QCOMPARE(program.content.values.front(), 0.25f);
    QCOMPARE(program.content.values.back(), 0.75f);

    data = nullptr;
    const int bankSize = host.getBankChunk(&data);
    // 976 bytes: a 16-byte header and sixteen programs of 60 bytes, each 28 fixed and 32 of
    // values.
    QCOMPARE(bankSize, 16 + 16 * (28 + 4 * 8));
    QCOMPARE(state.dispatches[opened + 3].index, 0);
    FakeBankChunk bank;
    QVERIFY(fakeDecodeBankChunk(data, size_t(bankSize), bank));
    QCOMPARE(bank.current, 2);
    QCOMPARE(bank.programs.size(), size_t(16));
    QCOMPARE(bank.programs[2].name, std::string("KEL 2"));
    QCOMPARE(bank.programs[2].values, program.content.values);
    // Program 0 is still at its zeros, since setProgram(2) was sent before the values and they
    // went into the program then current.
    QCOMPARE(bank.programs[0].values, std::vector<float>(8, 0.0f));
}

void TestKelVstHost::chunkWithoutPrograms()
{
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("chunk_noprograms"))), int(KelVstHost::LoadOk));
    QCOMPARE(host.getNumberPrograms(), 0);
    QVERIFY(host.useChunk());
    host.setParameter(1, 0.5f);
    void* data = nullptr;
    // Having no programs must not stop the host from asking for a program chunk: the values set on
    // the plug-in are still in it.
    const int size = host.getProgramChunk(&data);
    FakeProgramChunk program;
    QVERIFY(fakeDecodeProgramChunk(data, size_t(size), program));
    QCOMPARE(program.content.values[1], 0.5f);
}

void TestKelVstHost::chunkGoesBackAndProgramNamesStayInRange()
{
    const QByteArray path = QFile::encodeName(fakePath(QStringLiteral("chunk")));
    FakeHandle fake(path.constData());
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("chunk"))), int(KelVstHost::LoadOk));
    host.setParameter(2, 0.75f);
    void* data = nullptr;
    const int size = host.getProgramChunk(&data);
    QVERIFY(size > 0);
    // A deep copy, because the memory behind data belongs to the plug-in, which may reuse or free
    // it on a later call.
    const QByteArray saved(static_cast<const char*>(data), size);
    // Moves the parameter away from the saved 0.75, so that reading 0.75 again can only come from
    // the chunk.
    host.setParameter(2, 0.25f);
    // The last argument says that the bytes are one program's, which has to match how they were
    // fetched.
    host.setChunk(saved.constData(), int(saved.size()), true);
    QCOMPARE(host.getParameter(2), 0.75f);

    // No bytes, nothing sent; a program past the count is never asked for (the fake would abort).
    fake.reset();
    QCOMPARE(host.setChunk(nullptr, 8, true), 0);
    QCOMPARE(host.setChunk(saved.constData(), 0, false), 0);
    // The reset above dropped the chunk that was really sent, so 0 here means that neither of the
    // two empty ones got through.
    QCOMPARE(fakeDispatchCount(fake.state(), effSetChunk), 0);
    char name[kNameBufferSize] = {};
    // The count itself is the first index past the end, as programs are numbered from 0.
    QCOMPARE(host.getProgramNameIndexed(host.getNumberPrograms(), name), 0);
    QCOMPARE(host.getProgramNameIndexed(-1, name), 0);
    QCOMPARE(fakeDispatchCount(fake.state(), effGetProgramNameIndexed), 0);
    // An index within range does reach the plug-in. The fake numbers its programs from zero,
    // unlike its parameter names.
    host.getProgramNameIndexed(3, name);
    QCOMPARE(QByteArray(name), QByteArray("Init 3"));
}

void TestKelVstHost::unusableChunkAnswers_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("answer");
    QTest::newRow("negative size") << "negchunk" << kInvalidChunk;
    QTest::newRow("null with a size") << "nullchunk" << kInvalidChunk;
    // The dispatcher answers with an intptr_t while the host returns an int, so a larger size has
    // to be refused before it is narrowed.
    QTest::newRow("above INT_MAX") << "bigchunk" << kInvalidChunk;
    // A plug-in without chunks answers 0 bytes and no memory: empty, not invalid.
    QTest::newRow("empty") << "regular" << 0;
}

void TestKelVstHost::unusableChunkAnswers()
{
    QFETCH(QString, variant);
    QFETCH(int, answer);

    KelVstHost host;
    QCOMPARE(host.Load(fakePath(variant)), int(KelVstHost::LoadOk));
    // Starts as a non-null pointer, so the null checked below shows that the host cleared it and
    // did not just leave it alone. A caller therefore never keeps a stale pointer next to an
    // unusable size.
    void* data = &data;
    QCOMPARE(host.getProgramChunk(&data), answer);
    QVERIFY(!data);
    data = &data;
    QCOMPARE(host.getBankChunk(&data), answer);
    QVERIFY(!data);
    // A bad chunk answer is no reason to drop the plug-in; it stays loaded for further calls.
    QVERIFY(host.isVstLoaded());
}

void TestKelVstHost::longNamesAreCut()
{
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("longnames"))), int(KelVstHost::LoadOk));
    const std::unique_ptr<char[]> name = host.getName();
    QVERIFY(name);
    QCOMPARE(QByteArray(name.get()), QByteArray(kEffectNameLength, 'L'));
    // Built with an explicit length, since a QByteArray made from the pointer alone would stop at
    // the first zero. It shows that the buffer is zero from the cut to its end, with no leftovers
    // of the longer name.
    const QByteArray rest(name.get() + kEffectNameLength, kNameBufferSize - kEffectNameLength);
    QCOMPARE(rest, QByteArray(kNameBufferSize - kEffectNameLength, '\0'));
}

void TestKelVstHost::callbackAnswers_data()
{
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("withEffect");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("sentOpcode"); // -1: nothing sent back
    QTest::addColumn<int>("sentValue");
    QTest::addColumn<float>("sentOpt");

    const QByteArray none;
    QTest::newRow("version") << 1 << none << true << 2400 << -1 << 0 << 0.0f;
    QTest::newRow("language") << 38 << none << true << 1 << -1 << 0 << 0.0f;
    QTest::newRow("automate") << 0 << none << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("current id") << 2 << none << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("39") << 39 << none << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("-1") << -1 << none << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("1000") << 1000 << none << true << 0 << -1 << 0 << 0.0f;
    // Answered as values, never by calling back into the plug-in.
    QTest::newRow("sample rate") << 16 << none << true << 48000 << -1 << 0 << 0.0f;
    // Plug-ins may ask from inside their entry point, before an effect exists, so the answer must
    // not depend on one.
    QTest::newRow("sample rate, no effect") << 16 << none << false << 48000 << -1 << 0 << 0.0f;
    QTest::newRow("block size") << 17 << none << true << 512 << -1 << 0 << 0.0f;
    QTest::newRow("block size, no effect") << 17 << none << false << 512 << -1 << 0 << 0.0f;
    QTest::newRow("can do sendVstEvents")
        << 37 << QByteArray("sendVstEvents") << true << 1 << -1 << 0 << 0.0f;
    QTest::newRow("can do sendVstMidiEvent")
        << 37 << QByteArray("sendVstMidiEvent") << true << 1 << -1 << 0 << 0.0f;
    QTest::newRow("can do sendVstTimeInfo")
        << 37 << QByteArray("sendVstTimeInfo") << true << 1 << -1 << 0 << 0.0f;
    // Neither host calls a plug-in's idle: claiming it would leave a plug-in waiting for it.
    QTest::newRow("can do supplyIdle")
        << 37 << QByteArray("supplyIdle") << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("offline level") << 23 << none << true << 4 << -1 << 0 << 0.0f;
    // Capabilities are matched as whole, case-sensitive strings: this row and the two after it
    // differ from a known one by case, by an extra letter and by a missing end, and each gets 0.
    QTest::newRow("can do, other case")
        << 37 << QByteArray("SendVstEvents") << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("can do, appended")
        << 37 << QByteArray("sendVstEventsX") << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("can do, prefix")
        << 37 << QByteArray("sendVstMidi") << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("can do, empty") << 37 << QByteArray("") << true << 0 << -1 << 0 << 0.0f;
    QTest::newRow("can do, null") << 37 << none << true << 0 << -1 << 0 << 0.0f;
}

void TestKelVstHost::callbackAnswers()
{
    QFETCH(int, opcode);
    QFETCH(QByteArray, text);
    QFETCH(bool, withEffect);
    QFETCH(int, answer);
    QFETCH(int, sentOpcode);
    QFETCH(int, sentValue);
    QFETCH(float, sentOpt);

    // Zeroed, so the dispatcher set below is the only function the callback could call back into.
    AEffect effect{};
    effect.magic = kEffectMagic;
    effect.dispatcher = recordingDispatcher;
    // Drops what an earlier row may have left in the global.
    sentToHandMade.clear();
    // A null QByteArray stands for a null ptr; an empty one for "".
    void* ptr = text.isNull() ? nullptr : text.data();
    // This is the free callback function itself; no KelVstHost is needed for it to answer.
    QCOMPARE(host(withEffect ? &effect : nullptr, opcode, 0, 0, ptr, 0.0f), intptr_t(answer));
    if (sentOpcode < 0) {
        QVERIFY(sentToHandMade.empty());
        return;
    }
    QCOMPARE(sentToHandMade.size(), size_t(1));
    QCOMPARE(sentToHandMade[0].opcode, sentOpcode);
    QCOMPARE(sentToHandMade[0].index, 0);
    QCOMPARE(sentToHandMade[0].value, intptr_t(sentValue));
    QCOMPARE(sentToHandMade[0].opt, sentOpt);
}

void TestKelVstHost::callbackFakeRecordsAnswers()
{
    FakeLibrary fake(QStringLiteral("callbacks"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("callbacks"))), int(KelVstHost::LoadOk));

    // From the entry point (no instance yet) and again from inside effOpen.
    const QList<intptr_t> expected = {2400, 48000, 512, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    const FakeState& state = fake.state();
    // Twelve answers in each phase, 24 records in all.
    QCOMPARE(state.callbackCount, 2 * int(expected.size()));
    for (int phase = 0; phase < 2; ++phase) {
        for (int i = 0; i < expected.size(); ++i) {
            // The records lie one phase after the other: those made inside effOpen start at 12.
            const FakeCallbackRecord& record = state.callbacks[phase * expected.size() + i];
            QCOMPARE(record.phase, phase == 0 ? kFakePhaseEntry : kFakePhaseDispatcher);
            // The entry point runs before there is an effect to pass, so only the first twelve
            // calls come with a null one.
            QCOMPARE(record.effectNull, phase == 0);
            // Used instead of QCOMPARE so that a failure names the opcode and the text asked for,
            // not just two numbers.
            QVERIFY2(record.answer == expected[i],
                     qPrintable(QStringLiteral("opcode %1 \"%2\" answered %3")
                                    .arg(record.opcode)
                                    .arg(QLatin1String(record.text))
                                    .arg(record.answer)));
        }
    }
    // Nothing comes back into the plug-in from inside its own calls: only the opening sequence.
    QCOMPARE(state.dispatchCount, 4);
    QCOMPARE(state.dispatches[0].opcode, effOpen);
    QCOMPARE(state.dispatches[1].opcode, effSetSampleRate);
    QCOMPARE(state.dispatches[2].opcode, effSetBlockSize);
    QCOMPARE(state.dispatches[3].opcode, effMainsChanged);
}

void TestKelVstHost::oddCallbacksAnswerZero()
{
    FakeLibrary fake(QStringLiteral("oddcallbacks"));
    QVERIFY(fake.isReady());
    KelVstHost host;
    QCOMPARE(host.Load(fakePath(QStringLiteral("oddcallbacks"))), int(KelVstHost::LoadOk));
    const FakeState& state = fake.state();
    // Checked before the loop, which would pass without comparing anything if the fake had made no
    // calls.
    QCOMPARE(state.callbackCount, 8);
    for (int i = 0; i < state.callbackCount; ++i)
        QCOMPARE(state.callbacks[i].answer, intptr_t(0));
    QVERIFY(state.callbacks[3].ptrNull);
    // Odd calls made during loading must not make the load fail or unload the plug-in.
    QVERIFY(host.isVstLoaded());
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestKelVstHost)
#include "tst_kelvsthost.moc"
