#pragma once

// One plug-in instance as the render worker drives it: loaded with the one host callback (the
// rate, block size and a running transport), opened ready to process, then given values or a
// chunk and rendered offline.

#include "hostcallback.h"
#include "plugindescription.h"
#include "verdict.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct AEffect;

class RenderHost
{
public:
    static constexpr int kSampleRate = HostCallback::kSampleRate;
    static constexpr int kBlockSize = HostCallback::kBlockSize;
    // Middle C, the note every render plays unless asked another.
    static constexpr int kDefaultNote = 60;

    struct Render
    {
        RenderStats stats;
        int signalChannels = 0; // the first two outputs (one for a mono plug-in)
        qsizetype frames = 0;
    };

    RenderHost() = default;
    ~RenderHost();
    RenderHost(const RenderHost&) = delete;
    RenderHost& operator=(const RenderHost&) = delete;

    // Loads the library and opens the instance ready to process; false with a reason otherwise.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return effect != nullptr; }
    // Stops and closes the instance; the library stays mapped (see the destructor).
    void close();
    // What the plug-in tells of itself and of each parameter (threaded is the worker's to tell).
    PluginDescription info() const;
    bool isSynth() const;
    int paramCount() const;
    int programCount() const;

    void setValues(const QList<float>& values);
    void setValue(int index, float value);
    float value(int index) const;
    void setProgram(int program);
    void setProgramName(const QByteArray& name);
    void setChunk(const QByteArray& chunk, bool bank);
    QByteArray chunk(bool bank) const;
    QList<float> values() const;

    // One block of silence, thrown away: some plug-ins take new state on their audio thread.
    void settle();
    // What render() records into: every output, each channel recordFrames() floats apart.
    int outputCount() const;
    qsizetype recordFrames() const;
    qsizetype recordFloats() const { return qsizetype(outputCount()) * recordFrames(); }
    // One block with the new values, thrown away, then the measured render into `record`
    // (recordFloats() of them, given by the caller: a forked child writes straight into memory
    // its parent reads, touching no pages of its own). A synth plays `note` (a MIDI note).
    Render render(float* record, int note = kDefaultNote);

    // Threads of this process now (the entries of /proc/self/task).
    static int threadCount();

private:
    void processBlock(float** inputs, float** outputs, int frames);
    QString text(int opcode, int index) const;

    void* library = nullptr;
    AEffect* effect = nullptr;
};
