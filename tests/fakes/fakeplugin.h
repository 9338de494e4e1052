#pragma once

// What every fake plug-in records, and the layout of the chunk fakes' chunks. Shared by the fakes
// and the tests; plain C++ so that the fakes need no Qt.
//
// A test reads the record through its own FakeHandle on the fake's path (below). Keeping it open
// keeps the record alive across the host's Close(); it is opened with dlopen, not QLibrary, because
// Qt (6.4) gives a file that is already loaded to a second QLibrary without counting it, so the
// host's unload would unmap the fake under the test.
//
// Chunk layout (all integers and floats 4 bytes, little-endian; names 28 bytes, zero-padded, at
// most 27 characters so always terminated):
//
//   program chunk (effGetChunk index 1, the current program):
//     0   4        "FkPg"
//     4   4        program number (the current program)
//     8   4        parameter count n
//     12  28       program name
//     40  4 × n    parameter values
//
//   bank chunk (effGetChunk index 0, every program the fake keeps):
//     0   4        "FkBk"
//     4   4        program count m
//     8   4        parameter count n
//     12  4        current program
//     16  m × (28 + 4 × n)   each program: name, then its n values
//
// A chunk fake reporting 0 programs still keeps one program slot, so its program chunk holds
// program 0 and its bank chunk holds that one slot (m = 1).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

constexpr int kFakeMaxRecords = 4096;
constexpr int kFakeTextLength = 64;
constexpr int kFakeProgramNameLength = 28;

struct FakeDispatchRecord
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    bool ptrNull;
};

struct FakeSetParameterRecord
{
    int32_t index;
    float value;
};

// One call the fake made into the host callback, and what the host answered.
struct FakeCallbackRecord
{
    int32_t phase; // kFakePhaseEntry or kFakePhaseDispatcher
    bool effectNull;
    int32_t opcode;
    bool ptrNull;
    char text[kFakeTextLength]; // the can-do text handed over, if any
    intptr_t answer;
};

constexpr int32_t kFakePhaseEntry = 0;
constexpr int32_t kFakePhaseDispatcher = 1;

struct FakeState
{
    int entryCalls;
    // Every call into the instance record: dispatcher, setParameter, getParameter, process.
    int recordCalls;
    int dispatchCount; // may exceed kFakeMaxRecords; only the first ones are kept
    FakeDispatchRecord dispatches[kFakeMaxRecords];
    int setParameterCount;
    FakeSetParameterRecord setParameters[kFakeMaxRecords];
    int callbackCount;
    FakeCallbackRecord callbacks[kFakeMaxRecords];
    bool opened;
    bool closed;
};

#define KEL_FAKE_STATE_SYMBOL "fake_state"
#define KEL_FAKE_RESET_SYMBOL "fake_reset"
constexpr const char* kFakeStateSymbol = KEL_FAKE_STATE_SYMBOL;
constexpr const char* kFakeResetSymbol = KEL_FAKE_RESET_SYMBOL;
using FakeStateProc = const FakeState* (*)();
using FakeResetProc = void (*)();

// A test's own handle on a fake plug-in library; the record is reset when it opens.
class FakeHandle
{
public:
    explicit FakeHandle(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle) {
            stateProc = reinterpret_cast<FakeStateProc>(dlsym(handle, kFakeStateSymbol));
            resetProc = reinterpret_cast<FakeResetProc>(dlsym(handle, kFakeResetSymbol));
        }
        if (resetProc)
            resetProc();
    }
    ~FakeHandle()
    {
        if (handle)
            dlclose(handle);
    }
    FakeHandle(const FakeHandle&) = delete;
    FakeHandle& operator=(const FakeHandle&) = delete;

    bool isReady() const { return stateProc && resetProc; }
    const FakeState& state() const { return *stateProc(); }
    void reset() const { resetProc(); }

private:
    void* handle;
    FakeStateProc stateProc = nullptr;
    FakeResetProc resetProc = nullptr;
};

// How many times the fake saw a dispatcher opcode (among the kept records).
inline int fakeDispatchCount(const FakeState& state, int32_t opcode)
{
    int count = 0;
    const int kept = state.dispatchCount < kFakeMaxRecords ? state.dispatchCount : kFakeMaxRecords;
    for (int i = 0; i < kept; ++i) {
        if (state.dispatches[i].opcode == opcode)
            ++count;
    }
    return count;
}

struct FakeProgram
{
    std::string name;
    std::vector<float> values;
};

struct FakeProgramChunk
{
    int32_t program = 0;
    FakeProgram content;
};

struct FakeBankChunk
{
    int32_t current = 0;
    std::vector<FakeProgram> programs;
};

namespace fakechunk {

inline int32_t readInt(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

inline float readFloat(const unsigned char* p)
{
    const uint32_t bits = uint32_t(readInt(p));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void writeInt(std::vector<char>& out, int32_t value)
{
    const uint32_t bits = uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(char((bits >> shift) & 0xff));
}

inline void writeFloat(std::vector<char>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeInt(out, int32_t(bits));
}

inline void writeProgram(std::vector<char>& out, const FakeProgram& program)
{
    char name[kFakeProgramNameLength] = {};
    std::memcpy(name, program.name.data(),
                program.name.size() < sizeof name - 1 ? program.name.size() : sizeof name - 1);
    out.insert(out.end(), name, name + sizeof name);
    for (float value : program.values)
        writeFloat(out, value);
}

// Reads one program (name and n values) at p; the caller has checked the room.
inline FakeProgram readProgram(const unsigned char* p, int32_t n)
{
    FakeProgram program;
    const char* name = reinterpret_cast<const char*>(p);
    program.name.assign(name, strnlen(name, kFakeProgramNameLength));
    p += kFakeProgramNameLength;
    for (int32_t i = 0; i < n; ++i, p += 4)
        program.values.push_back(readFloat(p));
    return program;
}

} // namespace fakechunk

// Decodes a program chunk of the chunk fakes; false when the bytes do not follow the layout.
inline bool fakeDecodeProgramChunk(const void* data, size_t size, FakeProgramChunk& chunk)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size < 40 || std::memcmp(p, "FkPg", 4) != 0)
        return false;
    const int32_t n = fakechunk::readInt(p + 8);
    if (n < 0 || size != 40 + 4 * size_t(n))
        return false;
    chunk.program = fakechunk::readInt(p + 4);
    chunk.content = fakechunk::readProgram(p + 12, n);
    return true;
}

// Decodes a bank chunk of the chunk fakes; false when the bytes do not follow the layout.
inline bool fakeDecodeBankChunk(const void* data, size_t size, FakeBankChunk& chunk)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size < 16 || std::memcmp(p, "FkBk", 4) != 0)
        return false;
    const int32_t m = fakechunk::readInt(p + 4);
    const int32_t n = fakechunk::readInt(p + 8);
    if (m < 0 || n < 0)
        return false;
    const size_t programSize = kFakeProgramNameLength + 4 * size_t(n);
    if (size != 16 + size_t(m) * programSize)
        return false;
    chunk.current = fakechunk::readInt(p + 12);
    chunk.programs.clear();
    for (int32_t i = 0; i < m; ++i)
        chunk.programs.push_back(fakechunk::readProgram(p + 16 + size_t(i) * programSize, n));
    return true;
}
