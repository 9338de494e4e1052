#pragma once

// The one host that every plug-in meets, in the window and in the worker alike: one rate, one
// block size, one version and vendor, one set of capabilities, so that a chunk made in one is read
// back in the other by a plug-in set up the same way.

#include "hostsamplerate.h"

#include <cstdint>

struct AEffect;

class HostCallback
{
public:
    static constexpr int kSampleRate = kHostSampleRate;
    static constexpr int kBlockSize = 512;
    static constexpr intptr_t kVersion = 2400;
    static constexpr const char* kVendor = "Olvanteramiskorpelun";
    static constexpr const char* kProduct = "Olvanteramiskorpelun";

    // The callback handed to every plug-in's entry point. Every question is answered as a value:
    // calling back into a plug-in from inside its own call detunes some.
    static intptr_t answer(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);
    static bool canDo(const char* capability);

    // The transport that audioMasterGetTime reports: playing at a fixed tempo from this frame.
    // The render host moves it as it processes; the window's host never does.
    static void setSamplePosition(double frames);
    static void advance(int frames);
};

// The callback's historic name, kept for the callers that hand it on.
intptr_t host(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
