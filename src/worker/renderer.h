#pragma once

// The render worker's engine: one opened plug-in, and jobs (render, probe, verify, make a chunk)
// each run in a child process of its own so that a crash or a hang costs only that job. A child
// is forked from the opened, untouched instance; for a plug-in that runs threads of its own the
// child starts this program anew and opens a fresh instance instead.

#include "renderhost.h"
#include "workermessages.h"
#include "workerprotocol.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class Renderer
{
public:
    enum class Outcome
    {
        Done,
        Crashed,
        Hung,
    };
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

    // What one job does to an instance; the same code in a forked and in a started child. A
    // render records into `record` (the host's recordFloats() of them).
    static JobResult runJob(RenderHost& host, const Job& job, float* record);
    // The body of a started child (kel-worker --child): a job frame on standard input, the
    // plug-in named in it, the result on standard output.
    static int childMain();

    // min(8, cores), or KEL_JOBS (1 to kMaxJobs) when it is set.
    static int defaultParallel();
    static constexpr int kMaxJobs = WorkerProtocol::kMaxJobs;
    // The watchdog's limit in seconds, from the renders seen so far.
    double watchdogSeconds() const;

private:
    struct Child;
    struct Slot;
    // Memory shared with the children, one per child running at once, touched beforehand so
    // that a child's render neither faults nor copies pages, and nothing is piped back.
    struct Record
    {
        int fd = -1;
        float* data = nullptr;
        size_t bytes = 0;
    };
    bool startChild(const Job& job, Child& child);
    // `touch`: the pages are made here; otherwise the slots make them, in parallel.
    bool makeRecords(int count, bool touch);
    Signal signalOf(const JobResult& result, const float* record) const;
    bool judge(Child& child, int status, const ResultProc& onResult);
    // The jobs in children of this process, at most `parallel` at a time, each recording into
    // one of `freeRecords`.
    void runHere(const QList<Job>& jobs, int parallel, QList<int> freeRecords,
                 const ResultProc& onResult);
    // The jobs handed out to slots: processes forked from the untouched instance that each
    // fork the job's child, watch it and send back its result.
    void runInSlots(const QList<Job>& jobs, int width, const QList<int>& freeRecords,
                    const ResultProc& onResult);
    bool startSlot(Slot& slot, const std::vector<Slot>& all);
    [[noreturn]] void slotMain(int fd);

    QList<Record> records;
    std::vector<float> inPlaceRecord;

    RenderHost host;
    QString pluginPath;
    bool threaded = false;
    QList<double> durations;
    // In a slot: the limit its parent gave for the job at hand, and the descriptor its children
    // must not keep open.
    double givenLimit = 0.0;
    int slotFd = -1;
};
