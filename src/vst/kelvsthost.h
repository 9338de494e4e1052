#pragma once

#include "chunkplugin.h"
#include "hostcallback.h"
#include "plugintext.h"
#include "recipe.h"

#include <QLibrary>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

struct AEffect;

// The effect name is the text up to the first zero within this many bytes.
constexpr int kEffectNameLength = 32;
// What the chunk queries answer when the plug-in's answer cannot be used (a negative size, a null
// chunk with a size, or a size beyond what a preset file can hold).
constexpr int kInvalidChunk = -1;

// Loads one VST 2 plug-in library at a time and offers typed operations on its instance.
class KelVstHost : public ChunkPlugin
{
public:
    enum LoadResult : int
    {
        LoadOk = 0,
        LoadLibraryFailed = 1,
        LoadNoEntryPoint = 2,
        LoadNoInstance = 3,
        LoadBadMagic = 4,
    };

    KelVstHost();
    ~KelVstHost() override;
    KelVstHost(const KelVstHost&) = delete;
    KelVstHost& operator=(const KelVstHost&) = delete;

    int Load(QString path);
    // The render host's style of the same operations.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return isVstLoaded(); }
    void close() { Close(); }
    int paramCount() const { return getNumberParams(); }
    int programCount() const { return getNumberPrograms(); }
    float value(int index) { return getParameter(index); }
    void setValue(int index, float value) { setParameter(index, value); }
    // Why the last Load() could not load the library or find its entry point, as the system
    // said it; empty otherwise.
    QString errorString() const;
    void Close();
    bool isVstLoaded() const;

    int getFxId() const;
    int getFxVersion() const;
    int getNumberParams() const override;
    int getNumberPrograms() const override;
    // A zeroed buffer of kNameBufferSize bytes holding the effect name, cut at kEffectNameLength;
    // null when there is no instance.
    std::unique_ptr<char[]> getName();
    // The path the current instance was loaded from; empty when there is no instance.
    QString libraryPath() const;
    // Whether index names one of the instance's parameters; every parameter call is guarded by it.
    bool isParamIndex(long index) const;
    // Out-of-range indexes never reach the plug-in: no name is written, 0 is answered.
    int getParamName(int index, char* text);
    int getParamLabel(int index, char* text);
    int getParamDisplay(int index, char* text);
    // Every parameter as the plug-in tells of it (name, unit, shown value, value) with the
    // settings of a new row; progress, when given, hears each parameter's number from 1.
    Recipe readParameters(const std::function<void(int)>& progress = {});
    bool useChunk() const;
    void setParameter(long index, float value) override;
    float getParameter(long index);
    // Chunk size in bytes with *data set to the plug-in's chunk memory, or kInvalidChunk.
    int getProgramChunk(void** data) override;
    int getBankChunk(void** data) override;
    // Gives the plug-in a chunk of one of its preset files: a program chunk or a bank chunk. The
    // plug-in reads size bytes at data; nothing is sent without bytes.
    int setChunk(const char* data, int size, bool programChunk);
    // The name of one of the plug-in's programs, written into text (kNameBufferSize bytes); a
    // program outside the plug-in's count is never asked for, and 0 is answered.
    int getProgramNameIndexed(long program, char* text);
    int setProgramName(const char* name, long program) override;
    int setProgram(long program) override;

private:
    int load(const QString& path);
    int getChunk(int32_t index, void** data);
    int getParamText(int32_t opcode, int index, char* text);
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    AEffect* effect;
    QLibrary library;
    QString loadedPath;
    QString loadError;
};
