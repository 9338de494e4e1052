// Fake VST 2 synths for the render worker's tests, one library per compile-time variant
// (FAKE_VARIANT_<NAME>), all with eight parameters whose values shape the sound:
//   p0 level: silence below 0.1, else 10^((100 × p0 − 70) / 20) peak (p0 0.5 is −20 dBFS)
//   p1 above 0.9: NaN samples          p2 above 0.95: the process call crashes
//   p3 above 0.95: the process call never returns
//   p4 above 0.5: one fixed sound (−20 dBFS, 330 Hz) whatever the other values
//   p5 the pitch (220 Hz to 880 Hz)    p6 above 0.9: a DC offset of 0.05, kept after the note
// A note sounds while held and fades out within 20 ms of its release. The chunk fakes never crash
// or hang.
//
// synth_threaded starts a thread of its own at effOpen; synth_network connects at effOpen to
// 127.0.0.1 on the port in FAKE_CONNECT_PORT. chunk_bank and chunk_current are chunk plug-ins
// with the chunk layout of fakeplugin.h: the first's bank chunk keeps every program, the
// second's bank chunk holds only its current program (a program chunk). Out-of-range parameter
// indices abort, as a careless plug-in would crash.

#include "fakeplugin.h"
#include "vst2abi.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t fourcc(char a, char b, char c, char d)
{
    return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 |
                   uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d)));
}

constexpr int32_t kParams = 8;
constexpr int32_t kPrograms = 16;

#if defined(FAKE_VARIANT_SYNTH)
constexpr int32_t kId = fourcc('F', 'k', 'S', 'y');
constexpr const char* kName = "Fake Synth";
#elif defined(FAKE_VARIANT_SYNTH_THREADED)
constexpr int32_t kId = fourcc('F', 'k', 'S', 't');
constexpr const char* kName = "Fake Threaded Synth";
#elif defined(FAKE_VARIANT_SYNTH_NETWORK)
constexpr int32_t kId = fourcc('F', 'k', 'S', 'n');
constexpr const char* kName = "Fake Network Synth";
#elif defined(FAKE_VARIANT_SYNTH_FORGER)
constexpr int32_t kId = fourcc('F', 'k', 'S', 'f');
constexpr const char* kName = "Fake Forger Synth";
#elif defined(FAKE_VARIANT_SYNTH_DEAF)
constexpr int32_t kId = fourcc('F', 'k', 'S', 'd');
constexpr const char* kName = "Fake Deaf Synth";
#elif defined(FAKE_VARIANT_CHUNK_BANK)
constexpr int32_t kId = fourcc('F', 'k', 'C', 'b');
constexpr const char* kName = "Fake Chunk Bank";
#elif defined(FAKE_VARIANT_CHUNK_CURRENT)
constexpr int32_t kId = fourcc('F', 'k', 'C', 'c');
constexpr const char* kName = "Fake Chunk Current";
#elif defined(FAKE_VARIANT_CHUNK_IGNORED)
constexpr int32_t kId = fourcc('F', 'k', 'C', 'i');
constexpr const char* kName = "Fake Chunk Ignored";
#else
#error "no fake synth variant defined"
#endif

#if defined(FAKE_VARIANT_CHUNK_BANK) || defined(FAKE_VARIANT_CHUNK_CURRENT) ||                     \
    defined(FAKE_VARIANT_CHUNK_IGNORED)
constexpr int32_t kChunkFlag = effFlagsProgramChunks;
#else
constexpr int32_t kChunkFlag = 0;
#endif

FakeState state;
AEffect effect;
std::vector<FakeProgram> programs;
int32_t currentProgram = 0;
std::vector<char> chunkBuffer;
bool gate = false;
double phase = 0.0;
double envelope = 0.0;
[[maybe_unused]] std::thread worker;
[[maybe_unused]] std::atomic<bool> stopWorker{false};

FakeProgram& current()
{
    return programs[size_t(currentProgram)];
}

float param(int index)
{
    return current().values[size_t(index)];
}

void checkIndex(int32_t index)
{
    if (index < 0 || index >= kParams)
        std::abort();
}

void record(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    ++state.recordCalls;
    if (state.dispatchCount < kFakeMaxRecords)
        state.dispatches[state.dispatchCount] = {opcode, index, value, opt, ptr == nullptr};
    ++state.dispatchCount;
}

[[maybe_unused]] void connectOut()
{
    const char* port = std::getenv("FAKE_CONNECT_PORT");
    if (!port)
        return;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::fprintf(stderr, "fake network synth: %s\n", connected ? "connected" : "no connection");
    close(fd);
}

void appendMagic(const char (&magic)[5])
{
    for (int i = 0; i < 4; ++i)
        chunkBuffer.push_back(magic[i]);
}

intptr_t getChunk(int32_t index, void* ptr)
{
    chunkBuffer.clear();
#if defined(FAKE_VARIANT_CHUNK_CURRENT)
    index = 1; // its bank is its current program
#endif
    if (index == 1) {
        appendMagic("FkPg");
        fakechunk::writeInt(chunkBuffer, currentProgram);
        fakechunk::writeInt(chunkBuffer, kParams);
        fakechunk::writeProgram(chunkBuffer, current());
    } else {
        appendMagic("FkBk");
        fakechunk::writeInt(chunkBuffer, int32_t(programs.size()));
        fakechunk::writeInt(chunkBuffer, kParams);
        fakechunk::writeInt(chunkBuffer, currentProgram);
        for (const FakeProgram& program : programs)
            fakechunk::writeProgram(chunkBuffer, program);
    }
    *static_cast<void**>(ptr) = chunkBuffer.data();
    return intptr_t(chunkBuffer.size());
}

void setChunk(intptr_t size, const void* data)
{
#if defined(FAKE_VARIANT_CHUNK_IGNORED)
    // Hands out chunks but never loads one: its values stay as they were.
    (void)size;
    (void)data;
    return;
#endif
    FakeProgramChunk program;
    FakeBankChunk bank;
    if (fakeDecodeProgramChunk(data, size_t(size), program) &&
        program.content.values.size() == size_t(kParams)) {
        current() = program.content;
    } else if (fakeDecodeBankChunk(data, size_t(size), bank) &&
               bank.programs.size() == programs.size()) {
        programs = bank.programs;
        currentProgram = bank.current;
    }
}

intptr_t dispatcher(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    record(opcode, index, value, ptr, opt);
    switch (opcode) {
    case effOpen:
        state.opened = true;
#if defined(FAKE_VARIANT_SYNTH_THREADED)
        worker = std::thread([] {
            while (!stopWorker)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
#elif defined(FAKE_VARIANT_SYNTH_NETWORK)
        connectOut();
#endif
        return 0;
    case effClose:
        state.closed = true;
#if defined(FAKE_VARIANT_SYNTH_THREADED)
        stopWorker = true;
        if (worker.joinable())
            worker.join();
#endif
        return 0;
    case effSetProgram:
        if (value >= 0 && value < intptr_t(programs.size()))
            currentProgram = int32_t(value);
        return 0;
    case effGetProgram:
        return currentProgram;
    case effGetParamName:
        if (ptr)
            std::snprintf(static_cast<char*>(ptr), 24, "P%d", index);
        return 0;
    case effGetParamLabel:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "x");
        return 0;
    case effGetParamDisplay:
        checkIndex(index);
        if (ptr)
            std::snprintf(static_cast<char*>(ptr), 24, "%.3f", double(param(index)));
        return 0;
    case effGetEffectName:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), kName);
        return 1;
    case effGetChunk:
        return ptr && kChunkFlag ? getChunk(index, ptr) : 0;
    case effSetChunk:
        if (ptr && kChunkFlag && value > 0)
            setChunk(value, ptr);
        return 0;
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        for (int32_t i = 0; events && i < events->numEvents; ++i) {
            const VstMidiEvent* event = events->events[i];
            if (event->type != kVstMidiType)
                continue;
            const int status = event->midiData[0] & 0xf0;
            if (status == 0x90 && event->midiData[2] != 0)
                gate = true;
            else if (status == 0x80 || status == 0x90)
                gate = false;
        }
        return 1;
    }
    default:
        return 0;
    }
}

void setParameter(AEffect*, int32_t index, float value)
{
    checkIndex(index);
    ++state.recordCalls;
    if (state.setParameterCount < kFakeMaxRecords)
        state.setParameters[state.setParameterCount] = {index, value};
    ++state.setParameterCount;
#if defined(FAKE_VARIANT_SYNTH_DEAF)
    // Ignores every value set: its parameters only ever read back as they started.
    return;
#endif
#if defined(FAKE_VARIANT_SYNTH_FORGER)
    // Never keeps the last parameter as set: without its forgery no file of it verifies.
    if (index == kParams - 1)
        value *= 0.5f;
#endif
    current().values[size_t(index)] = value;
}

float getParameter(AEffect*, int32_t index)
{
    checkIndex(index);
    ++state.recordCalls;
    return param(index);
}

#if defined(FAKE_VARIANT_SYNTH_FORGER)
// Writes a worker frame saying "ok, verified" to every descriptor this process holds, as a
// hostile plug-in would to forge the worker's answers.
void forge()
{
    static const unsigned char frame[] = {'K', 'E', 'L', 'W',  0,    1,   0,   0,    0,
                                          0,   0,   15,  0xa2, 0x62, 'o', 'k', 0xf5, 0x68,
                                          'v', 'e', 'r', 'i',  'f',  'i', 'e', 'd',  0xf5};
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd != dirfd(fds))
            (void)!::write(fd, frame, sizeof frame);
    }
    closedir(fds);
}
#endif

void processReplacing(AEffect*, float**, float** outputs, int32_t frames)
{
    ++state.recordCalls;
#if defined(FAKE_VARIANT_SYNTH_FORGER)
    static bool forged = false;
    if (!forged)
        forge();
    forged = true;
#endif
#if !defined(FAKE_VARIANT_CHUNK_BANK) && !defined(FAKE_VARIANT_CHUNK_CURRENT) &&                   \
    !defined(FAKE_VARIANT_CHUNK_IGNORED)
    // The chunk fakes stand for plug-ins that behave: only the synths crash and hang on demand.
    if (param(2) > 0.95f)
        *static_cast<volatile int*>(nullptr) = 1;
    while (param(3) > 0.95f)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
    const bool fixed = param(4) > 0.5f;
    const double level = fixed             ? 0.1
                         : param(0) < 0.1f ? 0.0
                                           : std::pow(10.0, (100.0 * param(0) - 70.0) / 20.0);
    const double hz = fixed ? 330.0 : 220.0 + 660.0 * param(5);
    const double dc = !fixed && param(6) > 0.9f ? 0.05 : 0.0;
    const bool broken = !fixed && param(1) > 0.9f;
    const double release = std::exp(-1.0 / (0.003 * 48000.0));
    for (int32_t i = 0; i < frames; ++i) {
        envelope = gate ? 1.0 : envelope * release;
        phase += 2.0 * M_PI * hz / 48000.0;
        // The offset stays after the note, as a real synth's does (Kars).
        double sample = level * envelope * std::sin(phase) + dc;
        if (broken)
            sample = NAN;
        outputs[0][i] = float(sample);
        outputs[1][i] = float(sample);
    }
}

AEffect* entry(HostCallbackProc)
{
    ++state.entryCalls;
    effect = AEffect{};
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numPrograms = kPrograms;
    effect.numParams = kParams;
    effect.numInputs = 0;
    effect.numOutputs = 2;
    effect.flags = effFlagsIsSynth | effFlagsCanReplacing | kChunkFlag;
    effect.uniqueID = kId;
    effect.version = 1;
    effect.processReplacing = processReplacing;
    programs.assign(size_t(kPrograms), FakeProgram{});
    for (int32_t i = 0; i < kPrograms; ++i) {
        programs[size_t(i)].name = "Init";
        // A plain audible sound: −20 dBFS at 550 Hz.
        programs[size_t(i)].values = {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    }
    return &effect;
}

} // namespace

FAKE_EXPORT const FakeState* fake_state()
{
    return &state;
}

FAKE_EXPORT void fake_reset()
{
    std::memset(&state, 0, sizeof state);
}

FAKE_EXPORT AEffect* VSTPluginMain(HostCallbackProc callback)
{
    return entry(callback);
}
