/*
 * Answers what a plug-in asks its host through the VST 2 callback, from constants and one changing
 * value, the sample position shared by the whole process. setSamplePosition() and advance() move
 * that position, and each time request derives the whole transport from it, so beats, bars and
 * nanoseconds agree. An opcode without a case gets 0, and host() only forwards to answer().
 */
#include "hostcallback.h"

#include "kelconfig.h"
#include "vst2abi.h"

#include <QByteArray>
#include <QVersionNumber>
#include <cmath>
#include <cstring>

namespace {

constexpr intptr_t kLanguageEnglish = 1;
constexpr double kTempo = 120.0;

// The plug-in's callback has no user pointer: one transport per process.
VstTimeInfo timeInfo;
double samplePosition = 0.0;

// The plug-in reads the record after the callback returns, so it must outlive this call; the next
// request overwrites it.
VstTimeInfo* currentTime()
{
    const double seconds = samplePosition / HostCallback::kSampleRate;
    timeInfo = VstTimeInfo{};
    timeInfo.samplePos = samplePosition;
    timeInfo.sampleRate = HostCallback::kSampleRate;
    timeInfo.nanoSeconds = seconds * 1e9;
    timeInfo.ppqPos = seconds * kTempo / 60.0;
    timeInfo.tempo = kTempo;
    // Rounds down to a whole bar of four quarter notes: at 3.25 s and 120 beats a minute the
    // position is 6.5 quarters, so the bar began at 4.
    timeInfo.barStartPos = std::floor(timeInfo.ppqPos / 4.0) * 4.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    // The flags tell the plug-in which fields hold values; a field filled in addition needs its
    // flag here too.
    timeInfo.flags = kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid |
                     kVstBarsValid | kVstTimeSigValid;
    return &timeInfo;
}

intptr_t vendorVersion()
{
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(KEL_VERSION));
    // Packs the version into one decimal number: 1.2.3 becomes 1203.
    return version.majorVersion() * 1000 + version.minorVersion() * 100 + version.microVersion();
}

intptr_t writeText(void* ptr, const char* text)
{
    if (!ptr)
        return 0;
    // strncpy() writes no terminator when the text fills the space, so the last byte is set
    // separately. The plug-in's buffer must hold kVendorTextLength bytes, for the product name as
    // well.
    std::strncpy(static_cast<char*>(ptr), text, kVendorTextLength - 1);
    static_cast<char*>(ptr)[kVendorTextLength - 1] = '\0';
    return 1;
}

} // namespace

bool HostCallback::canDo(const char* capability)
{
    if (!capability)
        return false;
    // Only what both hosts do: they send notes and report the transport. Neither supplies idle
    // calls nor the offline interface, so neither is claimed.
    for (const char* can : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo"}) {
        if (std::strcmp(capability, can) == 0)
            return true;
    }
    return false;
}

intptr_t HostCallback::answer(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVersion;
    case audioMasterGetTime:
        return reinterpret_cast<intptr_t>(currentTime());
    case audioMasterIOChanged:
        return 1;
    case audioMasterGetSampleRate:
        return kSampleRate;
    case audioMasterGetBlockSize:
        return kBlockSize;
    case audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case audioMasterCanDo:
        return canDo(static_cast<const char*>(ptr)) ? 1 : 0;
    case audioMasterGetLanguage:
        return kLanguageEnglish;
    case audioMasterGetVendorString:
        return writeText(ptr, kVendor);
    case audioMasterGetProductString:
        return writeText(ptr, kProduct);
    case audioMasterGetVendorVersion:
        return vendorVersion();
    default:
        return 0;
    }
}

void HostCallback::setSamplePosition(double frames)
{
    samplePosition = frames;
}

void HostCallback::advance(int frames)
{
    // Moves on from the current position, so a new render needs setSamplePosition() first or it
    // continues where the last one stopped.
    samplePosition += frames;
}

intptr_t host(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    return HostCallback::answer(effect, opcode, index, value, ptr, opt);
}
