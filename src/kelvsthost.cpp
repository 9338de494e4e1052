#include "kelvsthost.h"

#include "vst2abi.h"

#include <QCoreApplication>
#include <QLibrary>
#include <climits>
#include <cstring>

namespace {

constexpr float kSampleRate = 44100.0f;
constexpr intptr_t kBlockSize = 512;
constexpr intptr_t kHostVersion = 2;
constexpr intptr_t kLanguageEnglish = 1;

bool canDo(const void* ptr)
{
    if (!ptr)
        return false;
    const char* text = static_cast<const char*>(ptr);
    for (const char* capability : {"sendVstEvents", "sendVstMidiEvent", "supplyIdle"}) {
        if (std::strcmp(text, capability) == 0)
            return true;
    }
    return false;
}

} // namespace

intptr_t host(AEffect* effect, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterGetSampleRate:
        // The plug-in learns the rate through its own dispatcher; the answer itself stays 0.
        if (effect && effect->dispatcher)
            effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, kSampleRate);
        return 0;
    case audioMasterGetBlockSize:
        if (effect && effect->dispatcher)
            effect->dispatcher(effect, effSetBlockSize, 0, kBlockSize, nullptr, 0.0f);
        return 0;
    case audioMasterCanDo:
        return canDo(ptr) ? 1 : 0;
    case audioMasterGetLanguage:
        return kLanguageEnglish;
    default:
        return 0;
    }
}

KelVstHost::KelVstHost() : effect(nullptr), library(new QLibrary) {}

KelVstHost::~KelVstHost()
{
    // Closing here keeps the plug-in's instance from outliving the host unreleased.
    Close();
    delete library;
}

int KelVstHost::Load(QString path)
{
    loadError.clear();
    library->setFileName(path);
    if (!library->load()) {
        loadError = library->errorString();
        return LoadLibraryFailed;
    }

    // Current plug-ins export only "VSTPluginMain"; older ones only "main".
    QFunctionPointer symbol = library->resolve("main");
    if (!symbol)
        symbol = library->resolve("VSTPluginMain");
    // QLibrary gives no reason for a symbol it did not find.
    if (!symbol) {
        loadError = QCoreApplication::translate(
            "KelVstHost", "The library exports neither \"main\" nor \"VSTPluginMain\".");
        return LoadNoEntryPoint;
    }

    effect = nullptr;
    const auto entry = reinterpret_cast<PluginEntryProc>(symbol);
    AEffect* instance = entry(host);
    if (!instance)
        return LoadNoInstance;
    // A record of the wrong kind is not called into at all, not even to close it.
    if (instance->magic != kEffectMagic)
        return LoadBadMagic;

    effect = instance;
    // Framework-built chunk plug-ins give empty chunks until they are opened.
    dispatch(effOpen, 0, 0, nullptr, 0.0f);
    return LoadOk;
}

QString KelVstHost::errorString() const
{
    return loadError;
}

void KelVstHost::Close()
{
    if (effect) {
        dispatch(effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    if (library->isLoaded())
        library->unload();
}

bool KelVstHost::isVstLoaded() const
{
    return effect && library->isLoaded();
}

int KelVstHost::getFxId() const
{
    return effect ? effect->uniqueID : 0;
}

int KelVstHost::getFxVersion() const
{
    return effect ? effect->version : 0;
}

int KelVstHost::getNumberParams() const
{
    return effect ? effect->numParams : 0;
}

int KelVstHost::getNumberPrograms() const
{
    return effect ? effect->numPrograms : 0;
}

std::unique_ptr<char[]> KelVstHost::getName()
{
    if (!effect)
        return nullptr;
    auto name = std::make_unique<char[]>(kNameBufferSize);
    dispatch(effGetEffectName, 0, 0, name.get(), 0.0f);
    // The name is what the plug-in wrote within the protocol's limit; the rest is room only.
    std::memset(name.get() + kEffectNameLength, 0, kNameBufferSize - kEffectNameLength);
    return name;
}

int KelVstHost::getParamName(int index, char* text)
{
    return int(dispatch(effGetParamName, index, 0, text, 0.0f));
}

bool KelVstHost::useChunk() const
{
    return effect && (effect->flags & effFlagsProgramChunks) != 0;
}

void KelVstHost::setParameter(long index, float value)
{
    if (effect && effect->setParameter)
        effect->setParameter(effect, int32_t(index), value);
}

int KelVstHost::getProgramChunk(void** data)
{
    return getChunk(1, data);
}

int KelVstHost::getBankChunk(void** data)
{
    return getChunk(0, data);
}

int KelVstHost::setProgramName(const char* name, long program)
{
    return int(dispatch(effSetProgramName, int32_t(program), 0, const_cast<char*>(name), 0.0f));
}

int KelVstHost::setProgram(long program)
{
    return int(dispatch(effSetProgram, 0, intptr_t(program), nullptr, 0.0f));
}

int KelVstHost::getChunk(int32_t index, void** data)
{
    if (!effect || !data)
        return kInvalidChunk;
    *data = nullptr;
    const intptr_t size = dispatch(effGetChunk, index, 0, data, 0.0f);
    // Sizes are pointer-sized; a wild answer must not reach the file writers as bytes to copy.
    if (size < 0 || size > INT_MAX || (size > 0 && !*data)) {
        *data = nullptr;
        return kInvalidChunk;
    }
    return int(size);
}

intptr_t KelVstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    if (!effect || !effect->dispatcher)
        return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}
