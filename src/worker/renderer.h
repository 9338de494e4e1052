#pragma once

// The render worker's engine: one opened plug-in, and jobs (render, probe, verify, make a chunk)
// each run in a child process of its own so that a crash or a hang costs only that job. A child
// is forked from the opened, untouched instance; for a plug-in that runs threads of its own the
// child starts this program anew and opens a fresh instance instead. Many jobs at once go to a
// SlotPool.

#include "renderhost.h"
#include "sharedrecord.h"
#include "watchdog.h"
#include "workermessages.h"
#include "workerprotocol.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

class ChildProcess;
class SlotPool;

class Renderer
{
public:
    enum class Outcome
    {
        Done,
        Crashed,
        Hung,
        Tampered, // more than its result came on the job's channel: plug-in code wrote to it
    };
    // "crashed", "hung", ...: what the plug-in did, for a reason "the plug-in %1 while ...".
    static QString outcomeText(Outcome outcome);
    // A render's recorded outputs, where the job left them: valid during the result's report.
    struct Signal
    {
        const float* data = nullptr;
        qsizetype stride = 0; // floats from one channel to the next
        int channels = 0;
        qsizetype frames = 0;
        const float* channel(int c) const { return data + c * stride; }
    };
    using Job = WorkerMessages::Job;
    using JobResult = WorkerMessages::JobResult;
    using ResultProc = std::function<void(int job, Outcome outcome, const JobResult& result,
                                          const Signal& signal)>;

    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool open(const QString& path, QString* error);
    bool isOpen() const { return host.isOpen(); }
    WorkerMessages::PluginInfo info() const;
    bool forks() const { return !threaded; }
    const QString& path() const { return pluginPath; }
    RenderHost& instance() { return host; }

    // Runs the jobs, at most `parallel` at a time; each result is reported as it comes.
    void run(const QList<Job>& jobs, int parallel, const ResultProc& onResult);
    // The same jobs one after the other on the opened instance itself, without isolation.
    void runInPlace(const QList<Job>& jobs, const ResultProc& onResult);

    // The body of a started child (kel-worker --child): a job frame on standard input, the
    // plug-in named in it, the result on standard output.
    static int childMain();

    // min(8, cores), or KEL_JOBS (1 to kMaxJobs) when it is set.
    static int defaultParallel();
    static constexpr int kMaxJobs = WorkerProtocol::kMaxJobs;
    double watchdogSeconds() const { return watchdog.limit(); }

private:
    friend class SlotPool;
    bool startChild(const Job& job, ChildProcess& child);
    // `touch`: the pages are made here; otherwise the slots make them, in parallel.
    bool makeRecords(int count, bool touch);
    Signal signalOf(const JobResult& result, const float* record) const;
    bool judge(ChildProcess& child, int status, const ResultProc& onResult);
    // The jobs in children of this process, at most `parallel` at a time, each recording into
    // one of `freeRecords`.
    void runHere(const QList<Job>& jobs, int parallel, QList<int> freeRecords,
                 const ResultProc& onResult);

    std::vector<SharedRecord> records;
    std::vector<float> inPlaceRecord;

    RenderHost host;
    QString pluginPath;
    bool threaded = false;
    Watchdog watchdog;
};
