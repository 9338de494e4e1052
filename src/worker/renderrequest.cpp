/*
 * Turns a preset or a set of value lists into render jobs, runs them and answers with a report for
 * each. jobsFor refuses a preset that does not fit the plug-in before anything renders. As jobs
 * finish, in any order, handle stores each signal in a temporary file, judges it alone and sends a
 * progress frame; once the run is over it compares the signals, first within the request and then
 * with the kept programs, and builds the final reply. The lists with one entry per job share the
 * job's position, and indices leads from there to the program's number.
 */
#include "renderrequest.h"

#include "presetcontent.h"

#include <QTemporaryFile>
#include <algorithm>

using namespace WorkerMessages;

namespace {

constexpr double kDbfsFloor = -200.0;

// std::max returns its first argument when the comparison is false, so a NaN comes out as the
// floor, like a level below it.
double dbfs(double linear)
{
    return std::max(kDbfsFloor, Verdict::toDbfs(linear));
}

// Drops the gap between channels: with 2 channels of 100 frames at a stride of 128, channel 1 is
// read from float 128 and lands at float 100.
QList<float> planarOf(const Renderer::Signal& signal)
{
    QList<float> planar(signal.frames * signal.channels);
    for (int c = 0; c < signal.channels; ++c)
        std::copy_n(signal.channel(c), signal.frames, planar.begin() + c * signal.frames);
    return planar;
}

int parallelOf(int asked)
{
    return asked > 0 ? std::min(asked, Renderer::kMaxJobs) : Renderer::defaultParallel();
}

} // namespace

// Appends to jobs; a refused request leaves the list as it was, since the checks come before the
// first append.
bool RenderRequest::jobsFor(const PluginInfo& plugin, const Request& request,
                            QList<Renderer::Job>* jobs, QString* error)
{
    if (!request.fromPreset) {
        for (const QList<float>& values : request.programs) {
            Renderer::Job job;
            job.values = values;
            job.note = request.note;
            jobs->append(job);
        }
        return true;
    }
    const PresetContent content = PresetContent::parse(request.preset);
    if (content.status != PresetContent::Status::Ok) {
        *error = content.problem.isEmpty()
                     ? QStringLiteral("the preset cannot be read")
                     : QStringLiteral("the preset cannot be read: %1").arg(content.problem);
        return false;
    }
    if (content.fxId != plugin.id) {
        *error = QStringLiteral("the preset is for the plug-in \"%1\", not \"%2\"")
                     .arg(QString::fromLatin1(content.fxId), QString::fromLatin1(plugin.id));
        return false;
    }
    // A bank's count is believed only as far as the plug-in has programs to select.
    if (content.isBank() && (content.numPrograms < 1 || content.numPrograms > plugin.programs)) {
        *error = QStringLiteral("the bank says it holds %1 programs; the plug-in has %2")
                     .arg(content.numPrograms)
                     .arg(plugin.programs);
        return false;
    }
    // A bank chunk of 3 programs makes three jobs that carry the same whole chunk and differ in
    // program, 0, 1 and 2. A preset that is no bank gets -1 there.
    for (int i = 0; i < content.numPrograms; ++i) {
        Renderer::Job job;
        if (content.isChunk()) {
            job.hasChunk = true;
            job.chunk = content.chunk;
            job.bank = content.isBank();
        } else {
            job.values = content.programs.value(i).values;
        }
        job.program = content.isBank() ? i : -1;
        job.note = request.note;
        jobs->append(job);
    }
    return true;
}

QCborMap RenderRequest::handle(Renderer& renderer, KeptPrograms& kept, const Request& request,
                               const Send& send)
{
    QList<Renderer::Job> jobs;
    QString error;
    if (!jobsFor(renderer.info(), request, &jobs, &error))
        return failure(error);
    // Cleared only once the request has passed jobsFor, so a refused preset leaves the kept
    // programs alone.
    if (request.newRun)
        kept.clear();
    const int total = int(jobs.size());
    // Only the programs asked for, when the request names them (a batch taken up again).
    QList<int> indices;
    if (request.hasOnly) {
        QList<Renderer::Job> asked;
        // With 5 programs and 3, 9, 1 asked for, 9 is dropped, jobs holds programs 3 and 1, and
        // indices is {3, 1}. The total stays 5 for the reply.
        for (int i : request.only) {
            if (i >= 0 && i < total) {
                asked.append(jobs[i]);
                indices.append(i);
            }
        }
        jobs = asked;
    } else {
        for (int i = 0; i < total; ++i)
            indices.append(i);
    }

    // Crashed is the starting value, so a tampered job, or one that is done but carries an error,
    // keeps that verdict without a branch of its own.
    QList<Verdict::Kind> verdicts(jobs.size(), Verdict::Kind::Crashed);
    QList<RenderStats> stats(jobs.size());
    // The signals wait in a file of their own: the worker forks for every program, and a fork
    // costs more the larger the process is.
    QTemporaryFile spill;
    if (!spill.open())
        return failure(
            QStringLiteral("no room for the rendered audio: %1").arg(spill.errorString()));
    QList<QPair<qint64, qint64>> spilled(jobs.size(), {0, 0});
    QList<Renderer::JobResult> results(jobs.size());
    int done = 0;
    auto onResult = [&](int job, Renderer::Outcome outcome, const Renderer::JobResult& result,
                        const Renderer::Signal& signal) {
        if (outcome == Renderer::Outcome::Hung)
            verdicts[job] = Verdict::Kind::Hung;
        QList<float> audible;
        if (outcome == Renderer::Outcome::Done && result.error.isEmpty()) {
            stats[job] = result.stats;
            // Straight from where the render left it, planar, one channel after the other.
            const qint64 channelBytes = signal.frames * qint64(sizeof(float));
            // Results come in any order, so each signal is appended and its offset and byte count
            // noted: 2 channels of 48000 frames take 384000 bytes.
            spill.seek(spill.size());
            spilled[job] = {spill.pos(), channelBytes * signal.channels};
            for (int c = 0; c < signal.channels; ++c) {
                // A short write sets the entry to zero bytes, so signalOf gives an empty list
                // instead of partial audio.
                if (spill.write(reinterpret_cast<const char*>(signal.channel(c)), channelBytes) !=
                    channelBytes)
                    spilled[job] = {0, 0};
            }
            verdicts[job] = Verdict::judge(stats[job]);
            results[job] = result;
            if (request.audio)
                audible = planarOf(signal);
        }
        Progress progress;
        progress.index = indices[job];
        progress.done = ++done;
        // The program as judged so far: kept by the client should this worker die.
        progress.program = describe(indices[job], verdicts[job], stats[job], results[job]);
        progress.program.signal = audible;
        send(progress.encode());
    };
    if (request.isolated)
        renderer.run(jobs, parallelOf(request.parallel), onResult);
    else
        renderer.runInPlace(jobs, onResult);
    // Reads one job's planar samples back; 384000 bytes make 96000 floats, and a job that left no
    // audio gives an empty list.
    auto signalOf = [&](qsizetype job) {
        QList<float> signal(spilled[job].second / qsizetype(sizeof(float)));
        spill.seek(spilled[job].first);
        spill.read(reinterpret_cast<char*>(signal.data()), spilled[job].second);
        return signal;
    };
    Verdict::markDuplicates(verdicts, stats, signalOf);
    // Then every program still good against every one kept earlier in the run, whichever
    // request and instance rendered it.
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        // The verdict is tested first, so a crashed, hung or already duplicate program is not
        // offered to the kept set.
        if (verdicts[i] == Verdict::Kind::Ok &&
            kept.repeatsOrKeep(stats[i].fingerprint, signalOf(i)))
            verdicts[i] = Verdict::Kind::Duplicate;
    }

    // The audio went with the progress frames; the final word is the verdicts.
    RenderReply reply;
    reply.count = total;
    for (int i = 0; i < jobs.size(); ++i)
        reply.programs.append(describe(indices[i], verdicts[i], stats[i], results[i]));
    return reply.encode();
}

ProgramReport RenderRequest::describe(int index, Verdict::Kind verdict, const RenderStats& stats,
                                      const Renderer::JobResult& result)
{
    ProgramReport program;
    program.index = index;
    program.verdict = verdict;
    // Such a program has no measurements, so its report carries the index and the verdict alone.
    if (verdict == Verdict::Kind::Crashed || verdict == Verdict::Kind::Hung)
        return program;
    program.hasFeatures = result.hasFeatures;
    program.features = result.features;
    program.flags = Verdict::flagNames(Verdict::flags(stats) |
                                       (result.hasFeatures ? result.features.flags() : 0));
    program.peakDbfs = dbfs(stats.peak);
    program.rmsDbfs = dbfs(stats.rms);
    program.frames = result.frames;
    program.channels = result.channels;
    program.seconds = result.seconds;
    return program;
}
