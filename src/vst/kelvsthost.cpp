#include "kelvsthost.h"

#include "inputfile.h"
#include "vst2abi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

KelVstHost::KelVstHost() : effect(nullptr) {}

KelVstHost::~KelVstHost()
{
    // Closing here keeps the plug-in's instance from outliving the host unreleased.
    Close();
}

namespace {

#ifdef KEL_KEEP_PLUGINS_MAPPED
bool keepsMapped(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.startsWith(QStringLiteral(KEL_BUILD_TREE "/"));
}
#endif

} // namespace

int KelVstHost::Load(QString path)
{
    const int answer = load(path);
    // A failed load leaves no library mapped and no instance behind.
    if (answer != LoadOk) {
        effect = nullptr;
        loadedPath.clear();
        if (library.isLoaded())
            library.unload();
    }
    return answer;
}

bool KelVstHost::open(const QString& path, QString* error)
{
    const int answer = Load(path);
    if (answer == LoadOk)
        return true;
    if (error) {
        switch (answer) {
        case LoadLibraryFailed:
        case LoadNoEntryPoint:
            *error = loadError;
            break;
        case LoadNoInstance:
            *error =
                QCoreApplication::translate("KelVstHost", "The library gave no plug-in instance.");
            break;
        default:
            *error = QCoreApplication::translate("KelVstHost",
                                                 "The library gave a record that is no plug-in.");
            break;
        }
    }
    return false;
}

int KelVstHost::load(const QString& path)
{
    loadError.clear();
    if (const QString special = InputFile::specialFile(path); !special.isEmpty()) {
        loadError = special;
        return LoadLibraryFailed;
    }
    library.setFileName(path);
#ifdef KEL_KEEP_PLUGINS_MAPPED
    library.setLoadHints(keepsMapped(path) ? QLibrary::PreventUnloadHint : QLibrary::LoadHints());
#endif
    if (!library.load()) {
        loadError = library.errorString();
        return LoadLibraryFailed;
    }

    // Current plug-ins export only "VSTPluginMain"; older ones only "main".
    QFunctionPointer symbol = library.resolve("main");
    if (!symbol)
        symbol = library.resolve("VSTPluginMain");
    // QLibrary gives no reason for a symbol it did not find.
    if (!symbol) {
        loadError = QCoreApplication::translate(
            "KelVstHost", "The library exports neither \"main\" nor \"VSTPluginMain\".");
        return LoadNoEntryPoint;
    }

    effect = nullptr;
    const auto entry = reinterpret_cast<PluginEntryProc>(symbol);
    AEffect* instance = entry(HostCallback::answer);
    if (!instance)
        return LoadNoInstance;
    // A record of the wrong kind is not called into at all, not even to close it.
    if (instance->magic != kEffectMagic)
        return LoadBadMagic;

    effect = instance;
    loadedPath = path;
    // Framework-built chunk plug-ins give empty chunks until they are opened, and write members
    // they never initialized into their chunks until they are resumed: open, set the rate and
    // block size once, then resume, as hosts do before they ask for state.
    dispatch(effOpen, 0, 0, nullptr, 0.0f);
    dispatch(effSetSampleRate, 0, 0, nullptr, float(HostCallback::kSampleRate));
    dispatch(effSetBlockSize, 0, HostCallback::kBlockSize, nullptr, 0.0f);
    dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
    return LoadOk;
}

QString KelVstHost::errorString() const
{
    return loadError;
}

void KelVstHost::Close()
{
    if (effect) {
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
        dispatch(effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    loadedPath.clear();
    if (library.isLoaded())
        library.unload();
}

bool KelVstHost::isVstLoaded() const
{
    return effect && library.isLoaded();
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

QString KelVstHost::libraryPath() const
{
    return effect ? loadedPath : QString();
}

bool KelVstHost::isParamIndex(long index) const
{
    return effect && index >= 0 && index < effect->numParams;
}

int KelVstHost::getParamName(int index, char* text)
{
    return getParamText(effGetParamName, index, text);
}

int KelVstHost::getParamLabel(int index, char* text)
{
    return getParamText(effGetParamLabel, index, text);
}

int KelVstHost::getParamDisplay(int index, char* text)
{
    return getParamText(effGetParamDisplay, index, text);
}

int KelVstHost::getParamText(int32_t opcode, int index, char* text)
{
    // A plug-in indexes its own tables with it: one past its count is a crash inside it.
    if (!isParamIndex(index))
        return 0;
    return int(dispatch(opcode, index, 0, text, 0.0f));
}

Recipe KelVstHost::readParameters(const std::function<void(int)>& progress)
{
    const int count = getNumberParams();
    Recipe recipe = Recipe::uniform(count);
    std::vector<char> buffer(kNameBufferSize);
    int dirty = kNameBufferSize;
    // Zeroed before each call: a plug-in that writes nothing must read as an empty text, not as
    // the text of the parameter before. Past the first 256 bytes only a longer text leaves any.
    const auto ask = [&](int32_t opcode, int index) {
        std::fill(buffer.begin(), buffer.begin() + qMax(dirty, kTextBufferSize), '\0');
        getParamText(opcode, index, buffer.data());
        QString text = pluginText(buffer.data(), int(buffer.size()));
        dirty = int(qstrnlen(buffer.data(), buffer.size())) + 1;
        return text;
    };
    for (int i = 0; i < count; ++i) {
        if (progress)
            progress(i + 1);
        paramStruct& p = recipe.params[i];
        p.name = ask(effGetParamName, i);
        // Most parameters share a few units: one text for each run of the same unit.
        QString label = ask(effGetParamLabel, i);
        p.label = i > 0 && label == recipe.params[i - 1].label ? recipe.params[i - 1].label : label;
        p.display = ask(effGetParamDisplay, i);
        // Kept as a setting between 0 and 1, which the list file requires of it.
        const float now = getParameter(i);
        p.now = std::isfinite(now) ? std::clamp(now, 0.0f, 1.0f) : 0.0f;
    }
    return recipe;
}

bool KelVstHost::useChunk() const
{
    return effect && (effect->flags & effFlagsProgramChunks) != 0;
}

void KelVstHost::setParameter(long index, float value)
{
    if (isParamIndex(index) && effect->setParameter)
        effect->setParameter(effect, int32_t(index), value);
}

float KelVstHost::getParameter(long index)
{
    if (isParamIndex(index) && effect->getParameter)
        return effect->getParameter(effect, int32_t(index));
    return 0.0f;
}

int KelVstHost::getProgramChunk(void** data)
{
    return getChunk(1, data);
}

int KelVstHost::getBankChunk(void** data)
{
    return getChunk(0, data);
}

int KelVstHost::setChunk(const char* data, int size, bool programChunk)
{
    if (!data || size <= 0)
        return 0;
    return int(dispatch(effSetChunk, programChunk ? 1 : 0, size, const_cast<char*>(data), 0.0f));
}

int KelVstHost::getProgramNameIndexed(long program, char* text)
{
    if (!effect || !text || program < 0 || program >= effect->numPrograms)
        return 0;
    return int(dispatch(effGetProgramNameIndexed, int32_t(program), 0, text, 0.0f));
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
