#include "jobrunner.h"

#include "presetcontent.h"
#include "soundanalyser.h"

#include <QElapsedTimer>
#include <cmath>

namespace {

constexpr double kProbeLow = 0.2718;
constexpr double kProbeHigh = 0.7071;

void apply(RenderHost& host, const JobRunner::Job& job)
{
    if (job.hasChunk) {
        host.setChunk(job.chunk, job.bank);
        if (job.bank)
            host.setProgram(job.program);
        return;
    }
    if (job.program >= 0)
        host.setProgram(job.program);
    host.setValues(job.values);
}

SoundAnalyser& analyser()
{
    static SoundAnalyser instance;
    return instance;
}

} // namespace

void JobRunner::prepareFeatures()
{
    analyser();
}

JobRunner::JobResult JobRunner::run(RenderHost& host, const Job& job, float* record)
{
    switch (job.kind) {
    case WorkerMessages::JobKind::Render:
        return render(host, job, record);
    case WorkerMessages::JobKind::Probe:
        return probe(host);
    case WorkerMessages::JobKind::Verify:
        return verify(host, job);
    case WorkerMessages::JobKind::Chunk:
        break;
    }
    return chunk(host, job);
}

JobRunner::JobResult JobRunner::render(RenderHost& host, const Job& job, float* record)
{
    QElapsedTimer clock;
    clock.start();
    apply(host, job);
    const RenderHost::Render rendered = host.render(record, job.note);
    JobResult result;
    result.hasSeconds = true;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.stats = rendered.stats;
    result.frames = qint64(rendered.frames);
    result.channels = rendered.signalChannels;
    // Beside the stats, on the compared signal (the first two outputs): none for a render with
    // a sample that is not finite.
    if (!rendered.stats.nonFinite && record) {
        const qsizetype stride = host.recordFrames();
        const float* channels[2] = {record, record + stride};
        const std::optional<SoundFeatures> features =
            analyser().analyse(channels, rendered.signalChannels, rendered.frames);
        result.hasFeatures = features.has_value();
        if (features)
            result.features = *features;
    }
    return result;
}

JobRunner::JobResult JobRunner::probe(RenderHost& host)
{
    // One parameter at a time, read straight back: the others keep what they hold.
    const QList<float> start = host.values();
    JobResult result;
    for (int i = 0; i < host.paramCount(); ++i) {
        bool kept = true;
        for (double value : {kProbeLow, kProbeHigh}) {
            host.setValue(i, float(value));
            kept = kept && std::abs(double(host.value(i)) - value) <= Verdict::kRestoredTolerance;
        }
        host.setValue(i, start[i]);
        result.roundTrip.append(kept);
    }
    // For the plug-in's own chunk: every parameter set to a value between its steps and the
    // chunk taken, to be loaded into a fresh instance (ProbeCache); what comes back changed there
    // is what the plug-in rounds.
    if (host.chunk(false).isEmpty())
        return result;
    QList<float> drawn(host.paramCount());
    for (int i = 0; i < drawn.size(); ++i)
        drawn[i] = float(i % 2 ? kProbeHigh : kProbeLow);
    host.setValues(drawn);
    host.settle();
    result.values = {host.values()};
    result.chunk = host.chunk(false);
    return result;
}

// Loads the file as a host does, then reads each program back once a block has gone through.
JobRunner::JobResult JobRunner::verify(RenderHost& host, const Job& job)
{
    JobResult result;
    // A chunk on its own, to be read back as loaded: `number` programs of a bank, or a program.
    if (job.hasChunk) {
        host.setChunk(job.chunk, job.bank);
        for (int i = 0; i < (job.bank ? job.number : 1); ++i) {
            if (job.bank)
                host.setProgram(i);
            host.settle();
            result.values.append(host.values());
        }
        return result;
    }
    const PresetContent content = PresetContent::parse(job.preset);
    QList<QList<float>>& read = result.values;
    switch (content.kind) {
    case PresetContent::Kind::Program:
        host.setValues(content.programs.value(0).values);
        host.settle();
        read.append(host.values());
        break;
    case PresetContent::Kind::Bank:
        for (int i = 0; i < content.programs.size(); ++i) {
            host.setProgram(i);
            host.setValues(content.programs[i].values);
        }
        for (int i = 0; i < content.programs.size(); ++i) {
            host.setProgram(i);
            host.settle();
            read.append(host.values());
        }
        break;
    case PresetContent::Kind::ProgramChunk:
        host.setChunk(content.chunk, false);
        host.settle();
        read.append(host.values());
        break;
    case PresetContent::Kind::BankChunk:
        host.setChunk(content.chunk, true);
        for (int i = 0; i < content.numPrograms; ++i) {
            host.setProgram(i);
            host.settle();
            read.append(host.values());
        }
        break;
    }
    return result;
}

JobRunner::JobResult JobRunner::chunk(RenderHost& host, const Job& job)
{
    for (qsizetype i = 0; i < job.programs.size(); ++i) {
        if (job.bank)
            host.setProgram(int(i));
        host.setValues(job.programs[i]);
        host.settle(); // the chunk then holds what was set, not what was pending
        host.setProgramName("KEL " + QByteArray::number(job.bank ? qint64(i) : qint64(job.number)));
    }
    JobResult result;
    result.chunk = host.chunk(job.bank);
    return result;
}
