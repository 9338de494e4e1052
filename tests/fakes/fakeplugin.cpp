// Fake VST 2 plug-ins for the tests, one library per compile-time variant (FAKE_VARIANT_<NAME>).
// Each records what the host sends it; see fakeplugin.h for the record and the chunk layout.
//
// fake_texts tells of each of its five parameters in another way: a unit and a shown value; UTF-8
// texts; a Latin-1 unit; 200 bytes for every text; nothing at all. Its values start at 0.25 steps.
//
// fake_sized reads its shape from the environment when its entry point runs: FAKE_PARAM_COUNT
// (default 8), FAKE_PROGRAM_COUNT (default 16), FAKE_CHUNK=1 for a chunk plug-in, and FAKE_FLAGS
// (decimal or 0x hex) to set the flags word outright.

#include "fakeplugin.h"
#include "vst2abi.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// C linkage keeps the name unmangled for a lookup by name, and the visibility exports it even when
// the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Puts the first letter in the highest byte: F, k, R, g become 0x466B5267. The step through
// uint8_t keeps a negative char from spreading its sign over the other bytes.
[[maybe_unused]] constexpr int32_t fourcc(char a, char b, char c, char d)
{
    return int32_t(uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 |
                   uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d)));
}

enum class Entry
{
    Main,
    VstPluginMain,
    None
};
// How getChunk() answers: with a real chunk, a negative size, a size without data, or a size far
// beyond the 16 bytes behind it.
enum class ChunkAnswer
{
    Normal,
    Negative,
    NullWithSize,
    Huge
};
// Which questions callHostSuite() puts to the host: none, a list of usual ones, or opcodes and
// arguments a host may not expect.
enum class Callbacks
{
    None,
    Standard,
    Odd
};

// The defaults describe an ordinary plug-in with eight parameters and sixteen programs;
// makeVariant() changes what sets a variant apart.
struct Variant
{
    Entry entry = Entry::Main;
    bool entryReturnsNull = false;
    int32_t magic = kEffectMagic;
    int32_t id = 0;
    int32_t version = 1;
    int32_t numParams = 8;
    int32_t numPrograms = 16;
    int32_t flags = 0;
    const char* effectName = "Fake";
    const char* paramPrefix = "Gain ";
    // Makes writeName() ignore the name and write 300 letters.
    bool longNames = false;
    // Units and shown values: none written unless one of these is set.
    bool texts = false;
    // Gives each parameter the unit dB and its value with two decimals.
    bool sizedTexts = false;
    bool sized = false;
    ChunkAnswer chunkAnswer = ChunkAnswer::Normal;
    Callbacks callbacks = Callbacks::None;
};

// The preprocessor leaves one branch in the build, so a library has one fixed behaviour. A build
// that defines no variant stops at the error at the end.
constexpr Variant makeVariant()
{
    Variant v;
#if defined(FAKE_VARIANT_REGULAR)
    v.id = fourcc('F', 'k', 'R', 'g');
    v.version = 3;
    v.effectName = "Fake Regular";
#elif defined(FAKE_VARIANT_CHUNK)
    v.id = fourcc('F', 'k', 'C', 'h');
    v.version = 5;
    v.flags = effFlagsProgramChunks;
    v.effectName = "Fake Chunk";
    v.paramPrefix = "Cut ";
#elif defined(FAKE_VARIANT_CHUNK_NOPROGRAMS)
    // Same id, version and name as the chunk variant, but it reports no programs. The store still
    // gets one slot, so chunks work here as well.
    v.id = fourcc('F', 'k', 'C', 'h');
    v.version = 5;
    v.numPrograms = 0;
    v.flags = effFlagsProgramChunks;
    v.effectName = "Fake Chunk";
    v.paramPrefix = "Cut ";
#elif defined(FAKE_VARIANT_NOENTRY)
    v.entry = Entry::None;
#elif defined(FAKE_VARIANT_NULLENTRY)
    v.entryReturnsNull = true;
#elif defined(FAKE_VARIANT_CRASH)
    v.effectName = "Fake Crash";
#elif defined(FAKE_VARIANT_BADMAGIC)
    // The letters of the VST magic, VstP, in reverse order.
    v.magic = fourcc('P', 't', 's', 'V');
    v.id = fourcc('F', 'k', 'B', 'm');
    v.effectName = "Fake Bad Magic";
#elif defined(FAKE_VARIANT_VSTPLUGINMAIN)
    v.entry = Entry::VstPluginMain;
    v.id = fourcc('F', 'k', 'V', 'p');
    v.version = 3;
    v.effectName = "Fake VSTPluginMain";
#elif defined(FAKE_VARIANT_CALLBACKS)
    v.id = fourcc('F', 'k', 'C', 'b');
    v.effectName = "Fake Callbacks";
    v.callbacks = Callbacks::Standard;
#elif defined(FAKE_VARIANT_ZEROID)
    // The zero byte in second place would end the id early wherever it is handled as a C string.
    v.id = fourcc('A', '\0', 'C', 'D');
    v.effectName = "Fake Zero Id";
#elif defined(FAKE_VARIANT_SIZED)
    v.id = fourcc('F', 'k', 'S', 'z');
    v.effectName = "Fake Sized";
    v.sized = true;
    v.sizedTexts = true;
#elif defined(FAKE_VARIANT_TEXTS)
    v.id = fourcc('F', 'k', 'T', 'x');
    v.numParams = 5;
    v.numPrograms = 1;
    v.effectName = "Fake Texts";
    v.texts = true;
#elif defined(FAKE_VARIANT_LONGNAMES)
    v.id = fourcc('F', 'k', 'L', 'n');
    v.flags = effFlagsProgramChunks;
    v.longNames = true;
#elif defined(FAKE_VARIANT_NEGCHUNK)
    v.id = fourcc('F', 'k', 'N', 'c');
    v.flags = effFlagsProgramChunks;
    v.effectName = "Fake Negative Chunk";
    v.chunkAnswer = ChunkAnswer::Negative;
#elif defined(FAKE_VARIANT_NULLCHUNK)
    v.id = fourcc('F', 'k', 'N', 'u');
    v.flags = effFlagsProgramChunks;
    v.effectName = "Fake Null Chunk";
    v.chunkAnswer = ChunkAnswer::NullWithSize;
#elif defined(FAKE_VARIANT_BIGCHUNK)
    v.id = fourcc('F', 'k', 'B', 'c');
    v.flags = effFlagsProgramChunks;
    v.effectName = "Fake Big Chunk";
    v.chunkAnswer = ChunkAnswer::Huge;
#elif defined(FAKE_VARIANT_HUGECOUNT)
    v.id = fourcc('F', 'k', 'H', 'c');
    // Far above the limit of the store, so there are no values behind these parameters and they
    // read as 0.
    v.numParams = 2000000000;
    v.effectName = "Fake Huge Count";
#elif defined(FAKE_VARIANT_ODDCALLBACKS)
    v.id = fourcc('F', 'k', 'O', 'c');
    v.effectName = "Fake Odd Callbacks";
    v.callbacks = Callbacks::Odd;
#else
#error "no fake plug-in variant defined"
#endif
    return v;
}

constexpr Variant kVariant = makeVariant();

// What fake_state() shows to the tests. Its counters run on past the arrays, so a reader must stop
// at kFakeMaxRecords.
FakeState state;
HostCallbackProc hostCallback = nullptr;
// One instance for the whole library: a further entry call fills this same object anew and hands
// out the same address.
AEffect effect;

// The parameter store: at least one program slot, each with the parameter values. Only kept for
// plausible counts, so the huge-count fake allocates nothing.
int32_t storedParams = 0;
std::vector<FakeProgram> programs;
// Index into programs, kept within range by entry(), effSetProgram and setChunk(), because
// current() does not check it.
int32_t currentProgram = 0;
// Owns the bytes whose address effGetChunk hands out; they hold until the next such call rebuilds
// the buffer.
std::vector<char> chunkBuffer;
// Kept apart from the record so that fake_reset() does not close the instance.
bool isOpen = false;

void recordDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    ++state.recordCalls;
    // Calls beyond the array are counted but not kept. Of ptr the record holds whether it was
    // null, as the memory behind it may be gone by the time a test looks.
    if (state.dispatchCount < kFakeMaxRecords)
        state.dispatches[state.dispatchCount] = {opcode, index, value, opt, ptr == nullptr};
    ++state.dispatchCount;
}

intptr_t callHost(int32_t phase, AEffect* on, int32_t opcode, const char* text = nullptr)
{
    // Without a callback there is no call and no record either.
    if (!hostCallback)
        return 0;
    // The cast serves the signature of the callback. The texts are literals, so the host must not
    // write through the pointer.
    const intptr_t answer = hostCallback(on, opcode, 0, 0, const_cast<char*>(text), 0.0f);
    if (state.callbackCount < kFakeMaxRecords) {
        FakeCallbackRecord& r = state.callbacks[state.callbackCount];
        r.phase = phase;
        r.effectNull = on == nullptr;
        r.opcode = opcode;
        r.ptrNull = text == nullptr;
        // Zeroing the field first and copying one byte less than its size keeps a long text
        // terminated.
        std::memset(r.text, 0, sizeof r.text);
        if (text)
            std::strncpy(r.text, text, sizeof r.text - 1);
        r.answer = answer;
    }
    ++state.callbackCount;
    return answer;
}

// Runs twice in the life of an instance: from the entry point with a null effect, as the host has
// none yet, and again on effOpen with the effect the host passed in. The phase tells the two apart
// in the record.
void callHostSuite(int32_t phase, AEffect* on)
{
    if (kVariant.callbacks == Callbacks::Standard) {
        callHost(phase, on, audioMasterVersion);
        callHost(phase, on, audioMasterGetSampleRate);
        callHost(phase, on, audioMasterGetBlockSize);
        // Some texts are near misses of supplyIdle: a capital letter, a trailing space, a missing
        // last letter. A host that compares loosely would answer these as if they were the real
        // one. With the empty text there are eight, which makes twelve calls in a phase.
        for (const char* text : {"sendVstEvents", "sendVstMidiEvent", "supplyIdle", "SupplyIdle",
                                 "supplyIdle ", "supplyIdl", "receiveVstEvents", ""})
            callHost(phase, on, audioMasterCanDo, text);
        callHost(phase, on, audioMasterGetLanguage);
    } else if (kVariant.callbacks == Callbacks::Odd) {
        callHost(phase, on, -1);
        callHost(phase, on, 39);
        callHost(phase, on, 1000);
        // A can-do question without its text; the record shows it as ptrNull.
        callHost(phase, on, audioMasterCanDo, nullptr);
    }
}

// Not std::to_string: its digit table is a unique symbol, and glibc never unloads a library that
// defines one, which would hide whether the host unloads.
std::string numbered(const char* prefix, int number)
{
    // Room for a short prefix and any int; snprintf cuts what is longer and still terminates it.
    char text[64];
    std::snprintf(text, sizeof text, "%s%d", prefix, number);
    return text;
}

// The size of the host's buffer is not known here, so it must be large enough: for an ordinary
// name its length and the zero, for the long-names variant 301 bytes.
void writeName(void* ptr, const std::string& name)
{
    if (!ptr)
        return;
    if (kVariant.longNames) {
        // Far past the protocol's limits, with no zero until the end.
        std::memset(ptr, 'L', 300);
        static_cast<char*>(ptr)[300] = '\0';
        return;
    }
    std::strcpy(static_cast<char*>(ptr), name.c_str());
}

// Needs a store that is not empty; the callers check that first.
FakeProgram& current()
{
    return programs[size_t(currentProgram)];
}

// Reads 0 for an index outside the store. That happens with valid indices too, when the plug-in
// reports more parameters than are stored.
float currentValue(int32_t index)
{
    if (!programs.empty() && index >= 0 && index < storedParams)
        return current().values[size_t(index)];
    return 0.0f;
}

void writeText(void* ptr, const char* text)
{
    if (ptr)
        std::strcpy(static_cast<char*>(ptr), text);
}

// 200 bytes, then the zero.
const char* twoHundredBytes()
{
    // Static because the pointer outlives the call, and zeroed at start, so the byte after the 200
    // letters ends the text.
    static char text[201];
    std::memset(text, 'W', 200);
    return text;
}

// What fake_texts writes for a parameter's name (8), unit (6) or shown value (7); null: nothing.
const char* textOf(int32_t opcode, int32_t index, char* scratch, size_t size)
{
    // The result points to a literal, to the static buffer or to the caller's scratch, so it must
    // be used before scratch goes out of scope.
    switch (index) {
    case 0:
        // Maps 0 to 1 onto -12 to 12 dB: the starting value 0.25 shows as -6.0.
        if (opcode == 7)
            std::snprintf(scratch, size, "%.1f", double(currentValue(index)) * 24.0 - 12.0);
        return opcode == 8 ? "Gain" : opcode == 6 ? "dB" : scratch;
    case 1:
        if (opcode == 7)
            std::snprintf(scratch, size, "%.0f", double(currentValue(index)) * 100.0);
        // Name and unit are UTF-8. The literal of the unit is split because the C would otherwise
        // be read as a further digit of the hex escape.
        return opcode == 8   ? "Temp\xc3\xa9rature"
               : opcode == 6 ? "\xc2\xb0"
                               "C"
                             : scratch;
    case 2:
        // The unit starts with a single Latin-1 byte, which is not valid UTF-8. The shown value is
        // fixed and does not follow the parameter.
        return opcode == 8 ? "Delay" : opcode == 6 ? "\xb5s" : "750";
    case 3:
        return twoHundredBytes();
    // The fifth parameter: null makes paramText() leave the host's buffer as it was.
    default:
        return nullptr;
    }
}

// Answers 0 whether or not a text was written, so the host can tell by its buffer alone.
intptr_t paramText(int32_t opcode, int32_t index, void* ptr)
{
    char scratch[64] = {};
    if (kVariant.texts) {
        if (const char* text = textOf(opcode, index, scratch, sizeof scratch))
            writeText(ptr, text);
        return 0;
    }
    // Names count from 1 while indices count from 0: index 0 gives "Gain 1". They go through
    // writeName(), so the long-names variant applies here too.
    if (opcode == effGetParamName)
        writeName(ptr, numbered(kVariant.paramPrefix, index + 1));
    else if (kVariant.sizedTexts && opcode == effGetParamLabel)
        writeText(ptr, "dB");
    else if (kVariant.sizedTexts && opcode == effGetParamDisplay) {
        std::snprintf(scratch, sizeof scratch, "%.2f", double(currentValue(index)));
        writeText(ptr, scratch);
    }
    return 0;
}

// An index of 1 asks for the current program, any other for the whole bank. ptr is the address of
// the host's pointer, which is set to the plug-in's own buffer; the return value is the size.
intptr_t getChunk(int32_t index, void* ptr)
{
    void** data = static_cast<void**>(ptr);
    // The odd answers come before the check for an open plug-in, so they are given at any time.
    switch (kVariant.chunkAnswer) {
    case ChunkAnswer::Negative:
        chunkBuffer.assign(16, 0);
        *data = chunkBuffer.data();
        return -5;
    case ChunkAnswer::NullWithSize:
        *data = nullptr;
        return 100;
    case ChunkAnswer::Huge:
        chunkBuffer.assign(16, 0);
        *data = chunkBuffer.data();
        // 2147483648, one more than a signed 32-bit integer holds, while the buffer has 16 bytes.
        return intptr_t(INT32_MAX) + 1;
    case ChunkAnswer::Normal:
        break;
    }
    // Like real framework plug-ins: nothing to give until opened, nor without the chunk flag.
    if (!isOpen || programs.empty() || !(effect.flags & effFlagsProgramChunks)) {
        *data = nullptr;
        return 0;
    }
    chunkBuffer.clear();
    if (index == 1) {
        // A program chunk: the tag, the number of the current program, the parameter count, then
        // the program itself.
        chunkBuffer.insert(chunkBuffer.end(), {'F', 'k', 'P', 'g'});
        fakechunk::writeInt(chunkBuffer, currentProgram);
        fakechunk::writeInt(chunkBuffer, storedParams);
        fakechunk::writeProgram(chunkBuffer, current());
    } else {
        // A bank chunk: the tag, the program count, the parameter count, the current program, then
        // the programs in order of their slots.
        chunkBuffer.insert(chunkBuffer.end(), {'F', 'k', 'B', 'k'});
        fakechunk::writeInt(chunkBuffer, int32_t(programs.size()));
        fakechunk::writeInt(chunkBuffer, storedParams);
        fakechunk::writeInt(chunkBuffer, currentProgram);
        for (const FakeProgram& program : programs)
            fakechunk::writeProgram(chunkBuffer, program);
    }
    *data = chunkBuffer.data();
    return intptr_t(chunkBuffer.size());
}

// Takes back a chunk of its own layout: a program chunk into the current program, a bank chunk
// into every program slot it names. Bytes of another layout are refused, as real plug-ins do.
intptr_t setChunk(int32_t index, intptr_t size, void* ptr)
{
    if (!isOpen || programs.empty() || size <= 0 || !(effect.flags & effFlagsProgramChunks))
        return 0;
    if (index == 1) {
        FakeProgramChunk chunk;
        // A chunk with another parameter count is refused before anything changes.
        // current().values must keep storedParams entries, because indices are checked against
        // that number.
        if (!fakeDecodeProgramChunk(ptr, size_t(size), chunk) ||
            int32_t(chunk.content.values.size()) != storedParams)
            return 0;
        current() = chunk.content;
        return 1;
    }
    FakeBankChunk chunk;
    if (!fakeDecodeBankChunk(ptr, size_t(size), chunk))
        return 0;
    // Takes over as many programs as both sides have: three in the chunk and sixteen slots change
    // the first three. A program with another parameter count is skipped and its slot keeps what
    // it had.
    for (size_t i = 0; i < chunk.programs.size() && i < programs.size(); ++i) {
        if (int32_t(chunk.programs[i].values.size()) == storedParams)
            programs[i] = chunk.programs[i];
    }
    // A current program outside the store is ignored, and the one selected before stays.
    if (chunk.current >= 0 && chunk.current < int32_t(programs.size()))
        currentProgram = chunk.current;
    return 1;
}

// A real plug-in indexes its own tables with a parameter index; one out of range crashes it.
void checkParamIndex(int32_t index)
{
    // Compares with the count the plug-in reports, not with the stored one, so the huge-count fake
    // accepts indices up to 1999999999.
    if (index < 0 || index >= effect.numParams)
        std::abort();
}

// Tells the opcodes whose index names a parameter. For others the index means something else, such
// as program or bank for a chunk, and must not be checked as one.
bool takesParamIndex(int32_t opcode)
{
    // Label, display, name, can-be-automated, text to value, properties.
    for (int32_t paramOpcode : {int32_t(6), int32_t(7), int32_t(effGetParamName), int32_t(26),
                                int32_t(27), int32_t(56)}) {
        if (opcode == paramOpcode)
            return true;
    }
    return false;
}

intptr_t dispatcher(AEffect* on, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt)
{
    // Comes first, so opcodes that are not handled below are recorded as well.
    recordDispatch(opcode, index, value, ptr, opt);
    if (takesParamIndex(opcode))
        checkParamIndex(index);
    switch (opcode) {
    case effOpen:
        // Set before the host is called back, and from here on chunks can be read and written.
        isOpen = true;
        state.opened = true;
        callHostSuite(kFakePhaseDispatcher, on);
        return 0;
    case effClose:
        state.closed = true;
        return 0;
    case effSetProgram:
        // A number outside the store is ignored, which keeps current() valid.
        if (value >= 0 && value < intptr_t(programs.size()))
            currentProgram = int32_t(value);
        return 0;
    case effSetProgramName:
        if (ptr && !programs.empty())
            current().name.assign(
                static_cast<const char*>(ptr),
                strnlen(static_cast<const char*>(ptr), kFakeProgramNameLength - 1));
        return 0;
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
        return paramText(opcode, index, ptr);
    case effGetEffectName:
        writeName(ptr, kVariant.effectName);
        return 1;
    case effGetChunk:
        // Without a place to put the address the answer is 0, the same as for no chunk.
        return ptr ? getChunk(index, ptr) : 0;
    case effSetChunk:
        return ptr ? setChunk(index, value, ptr) : 0;
    case effGetProgramNameIndexed:
        // The check uses the reported program count. With no programs reported, any index aborts.
        if (index < 0 || index >= effect.numPrograms)
            std::abort();
        // The store can be smaller than the reported count: with more than 1000 programs it has a
        // single slot, and for the others nothing is written although the answer is still 1.
        if (ptr && index < int32_t(programs.size()))
            writeName(ptr, programs[size_t(index)].name);
        return 1;
    default:
        return 0;
    }
}

// The value is recorded and stored as it comes, without limiting it to 0 to 1. It goes to the
// current program alone.
void setParameter(AEffect*, int32_t index, float value)
{
    checkParamIndex(index);
    ++state.recordCalls;
    if (state.setParameterCount < kFakeMaxRecords)
        state.setParameters[state.setParameterCount] = {index, value};
    ++state.setParameterCount;
    if (!programs.empty() && index >= 0 && index < storedParams)
        current().values[size_t(index)] = value;
}

float getParameter(AEffect*, int32_t index)
{
    checkParamIndex(index);
    // Reads are counted but not listed one by one as the writes are.
    ++state.recordCalls;
    return currentValue(index);
}

// Leaves the output buffers untouched and just counts the call. It serves as both the accumulating
// and the replacing process function.
void process(AEffect*, float**, float**, int32_t)
{
    ++state.recordCalls;
}

void processDouble(AEffect*, double**, double**, int32_t)
{
    ++state.recordCalls;
}

int32_t envCount(const char* name, int32_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    // The whole text must be a decimal number from 0 to INT32_MAX; "12x" or "-1" gives the
    // fallback.
    return *end == '\0' && count >= 0 && count <= INT32_MAX ? int32_t(count) : fallback;
}

[[maybe_unused]] AEffect* entry(HostCallbackProc callback)
{
    // Counted before the variants that return null or crash go their way.
    ++state.entryCalls;
    hostCallback = callback;
    if (kVariant.entryReturnsNull)
        return nullptr;
#if defined(FAKE_VARIANT_CRASH)
    // A plug-in that takes its host down as soon as it is asked for an instance.
    std::raise(SIGSEGV);
#endif

    // Starts from zeros, so fields not set below are zero and nothing is left from an earlier
    // instance.
    effect = AEffect{};
    effect.magic = kVariant.magic;
    effect.dispatcher = dispatcher;
    effect.process = process;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numPrograms = kVariant.numPrograms;
    effect.numParams = kVariant.numParams;
    effect.flags = kVariant.flags;
    effect.uniqueID = kVariant.id;
    effect.version = kVariant.version;
    effect.processReplacing = process;
    effect.processDoubleReplacing = processDouble;
    // The environment is read at each entry call, so a test must set the variables before it asks
    // for an instance.
    if (kVariant.sized) {
        effect.numParams = envCount("FAKE_PARAM_COUNT", 8);
        effect.numPrograms = envCount("FAKE_PROGRAM_COUNT", 16);
        const char* chunk = std::getenv("FAKE_CHUNK");
        if (chunk && std::strcmp(chunk, "1") == 0) {
            effect.flags = effFlagsProgramChunks;
            effect.version = 5;
        }
        const char* flags = std::getenv("FAKE_FLAGS");
        // Base 0 accepts decimal and 0x numbers, and reads a leading 0 as octal. This comes after
        // FAKE_CHUNK and replaces the flags it set, while the version of 5 stays.
        if (flags && *flags)
            effect.flags = int32_t(std::strtol(flags, nullptr, 0));
    }

    storedParams = effect.numParams <= 1000000 ? effect.numParams : 0;
    // Between 1 and 1000 programs get a slot each; zero or more than 1000 get one slot in all, so
    // the store is never empty once the entry point has run.
    const int32_t slots =
        effect.numPrograms > 0 && effect.numPrograms <= 1000 ? effect.numPrograms : 1;
    // Discards the programs of an earlier instance, names and values alike.
    programs.assign(size_t(slots), FakeProgram{});
    for (int32_t i = 0; i < slots; ++i) {
        programs[size_t(i)].name = numbered("Init ", i);
        programs[size_t(i)].values.assign(size_t(storedParams), 0.0f);
        // The five parameters start at 0.25, 0.5, 0.75, 1.0 and 0.
        if (kVariant.texts) {
            for (int32_t p = 0; p < storedParams; ++p)
                programs[size_t(i)].values[size_t(p)] = 0.25f * float((p + 1) % 5);
        }
    }
    currentProgram = 0;
    isOpen = false;

    // The effect and the store are complete by now, but the host has no pointer to them until the
    // return, hence the null.
    callHostSuite(kFakePhaseEntry, nullptr);
    return &effect;
}

} // namespace

// Hands out the live record, not a copy: later calls change what the pointer shows, and it is
// valid only while the library stays loaded.
FAKE_EXPORT const FakeState* fake_state()
{
    return &state;
}

// Clears the record and nothing else; the parameter values, the selected program and the open
// instance stay as they are.
FAKE_EXPORT void fake_reset()
{
    std::memset(&state, 0, sizeof state);
}

#if defined(FAKE_VARIANT_VSTPLUGINMAIN)
FAKE_EXPORT AEffect* VSTPluginMain(HostCallbackProc callback)
{
    return entry(callback);
}
#elif !defined(FAKE_VARIANT_NOENTRY)
// "main" cannot be declared as an ordinary function in C++; the assembler name exports it.
FAKE_EXPORT AEffect* fakeMain(HostCallbackProc callback) __asm__("main");
// The export and the assembler name come from the declaration above, since GCC does not accept an
// assembler name on a function definition.
AEffect* fakeMain(HostCallbackProc callback)
{
    return entry(callback);
}
#endif
