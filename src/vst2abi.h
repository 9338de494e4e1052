/*
 * Fixes the binary contract between this host and a VST 2 plug-in: the instance record, the
 * function signatures and the opcode numbers. A plug-in's entry point takes the host's callback
 * and returns an AEffect; from then on the host calls through the record's pointers and the
 * plug-in calls back with the same dispatcher signature. The assertions stop the build if a field
 * moves.
 */
#pragma once

// The VST 2 binary interface as this host uses it, written from the published interface facts
// (x86-64 Linux, natural alignment, default C calling convention).

#include <cstddef>
#include <cstdint>

// Declared ahead because the function types below name it while the record itself holds pointers
// of those types.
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

// Plug-ins are built apart from this host, so the order and width of the fields must stay as they
// are, unused ones included.
struct AEffect
{
    int32_t magic;
    // Four bytes of padding follow magic, since a pointer is aligned to 8.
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
    // Fills the record from offset 136 to its full 192 bytes.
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
    // The two opcode sets are numbered separately: 0 is effOpen towards the plug-in and
    // audioMasterAutomate towards the host.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effSetProgramName = 4,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    // The plug-in stores the address of its own memory through ptr and returns the size in bytes.
    effGetChunk = 23,
    effSetChunk = 24,
    effGetProgramNameIndexed = 29,
    effGetEffectName = 45,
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
