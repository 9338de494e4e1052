#pragma once

// The VST 2 binary interface as this host uses it, written from the published interface facts
// (x86-64 Linux, natural alignment, default C calling convention).

#include <cstddef>
#include <cstdint>

struct AEffect;

using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    int32_t frames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t frames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);
using HostCallbackProc = AEffectDispatcherProc;
using PluginEntryProc = AEffect* (*)(HostCallbackProc host);

struct AEffect
{
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1;
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(sizeof(void*) == 8, "the interface layout below is the 64-bit one");
static_assert(sizeof(AEffect) == 192, "AEffect layout");
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 40, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 56, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 92, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 112, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "AEffect layout");
static_assert(offsetof(AEffect, future) == 136, "AEffect layout");

constexpr int32_t kEffectMagic = 0x56737450; // 'VstP'
constexpr int32_t effFlagsProgramChunks = 1 << 5;

// Opcodes the host sends to the plug-in.
enum : int32_t
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12, // value 1 resume, 0 suspend
    effGetChunk = 23,
    effSetChunk = 24, // index 1 program, 0 bank; value the byte count; ptr the bytes
    effProcessEvents = 25,
    effGetProgramNameIndexed = 29,
    effGetEffectName = 45,
    effStartProcess = 71,
    effStopProcess = 72,
};

// Opcodes the plug-in sends to the host.
enum : int32_t
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
};

// ---- Rendering offline: the opcodes, flags and records the render worker uses. ----

constexpr int32_t effFlagsCanReplacing = 1 << 4;
constexpr int32_t effFlagsIsSynth = 1 << 8;

enum : int32_t
{
    audioMasterGetTime = 7,
    audioMasterIOChanged = 13,
    audioMasterGetCurrentProcessLevel = 23,
    // The host's names, written into a buffer of kVendorTextLength bytes, and its version.
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
};

constexpr int kVendorTextLength = 64;

constexpr intptr_t kProcessLevelOffline = 4;

struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstNanosValid = 1 << 8;
constexpr int32_t kVstPpqPosValid = 1 << 9;
constexpr int32_t kVstTempoValid = 1 << 10;
constexpr int32_t kVstBarsValid = 1 << 11;
constexpr int32_t kVstTimeSigValid = 1 << 13;

static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64, "VstTimeInfo layout");
static_assert(offsetof(VstTimeInfo, flags) == 84, "VstTimeInfo layout");

constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstMidiEventIsRealtime = 1;

struct VstMidiEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(offsetof(VstMidiEvent, midiData) == 24, "VstMidiEvent layout");

// The event list as the interface lays it out: a count, a reserved word, then the pointers. The
// interface declares two pointer slots; a host with more events allocates past them.
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved;
    VstMidiEvent* events[2];
};

static_assert(offsetof(VstEvents, events) == 16, "VstEvents layout");
