#include "renderer.h"

#include "presetcontent.h"
#include "soundanalyser.h"
#include "workerprotocol.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A started child may take this long to load and open its plug-in before the watchdog runs.
constexpr double kLoadSeconds = 60.0;
// After its output ends, a child has this long to exit before it is stopped.
constexpr int kExitWaitMs = 2000;
constexpr char kLoadedMark = 'L';
// A forked child's result channel; a started child has its answer on standard output and its
// record here.
constexpr int kResultFd = 3;
constexpr int kRecordFd = 3;
constexpr int kLiftedFd = 64;
constexpr double kProbeLow = 0.2718;
constexpr double kProbeHigh = 0.7071;

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

void apply(RenderHost& host, const Renderer::Job& job)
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

// One per process, made before the worker forks (Renderer::open): every child inherits its FFT
// plan and filter bank ready.
SoundAnalyser& analyser()
{
    static SoundAnalyser instance;
    return instance;
}

Renderer::JobResult renderJob(RenderHost& host, const Renderer::Job& job, float* record)
{
    QElapsedTimer clock;
    clock.start();
    apply(host, job);
    const RenderHost::Render render = host.render(record);
    Renderer::JobResult result;
    result.hasSeconds = true;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.stats = render.stats;
    result.frames = qint64(render.frames);
    result.channels = render.signalChannels;
    // Beside the stats, in the child, on the compared signal: the first two outputs. A render
    // with a sample that is not finite gets none.
    if (!render.stats.nonFinite && record) {
        const qsizetype stride = host.recordFrames();
        const float* channels[2] = {record, record + stride};
        const std::optional<SoundFeatures> features =
            analyser().analyse(channels, render.signalChannels, render.frames);
        result.hasFeatures = features.has_value();
        if (features)
            result.features = *features;
    }
    return result;
}

Renderer::JobResult probeJob(RenderHost& host)
{
    // One parameter at a time, read straight back: the others keep what they hold.
    const QList<float> start = host.values();
    Renderer::JobResult result;
    for (int i = 0; i < host.paramCount(); ++i) {
        bool kept = true;
        for (double value : {kProbeLow, kProbeHigh}) {
            host.setValue(i, float(value));
            kept = kept && std::abs(double(host.value(i)) - value) <= Verdict::kRestoredTolerance;
        }
        host.setValue(i, start[i]);
        result.roundTrip.append(kept);
    }
    return result;
}

// Loads the file as a host does, then reads each program back once a block has gone through.
Renderer::JobResult verifyJob(RenderHost& host, const Renderer::Job& job)
{
    const PresetContent content = PresetContent::parse(job.preset);
    Renderer::JobResult result;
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

Renderer::JobResult chunkJob(RenderHost& host, const Renderer::Job& job)
{
    for (qsizetype i = 0; i < job.programs.size(); ++i) {
        if (job.bank)
            host.setProgram(int(i));
        host.setValues(job.programs[i]);
        host.settle(); // the chunk then holds what was set, not what was pending
        host.setProgramName("KEL " + QByteArray::number(job.bank ? qint64(i) : qint64(job.number)));
    }
    Renderer::JobResult result;
    result.chunk = host.chunk(job.bank);
    return result;
}

bool isRender(const Renderer::Job& job)
{
    return job.kind == WorkerMessages::JobKind::Render;
}

// The record's pages mapped in one call rather than one fault each.
void populate(void* data, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    madvise(data, bytes, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

// Moves a descriptor out of the way of the numbers a child gives its channels.
int lift(int fd)
{
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD, kLiftedFd);
}

// Plug-in code in a child reaches only its own channels: standard input is /dev/null (or the
// job, for a started child), each kept descriptor sits at its number from 3 up, standard output
// and error stay where the plug-in's prints go, and every other descriptor is closed.
bool confine(int input, const QList<int>& keep)
{
    const int in = input >= 0 ? lift(input) : ::open("/dev/null", O_RDONLY);
    QList<int> lifted;
    for (int fd : keep)
        lifted.append(lift(fd));
    if (in < 0 || lifted.contains(-1) || dup2(in, STDIN_FILENO) < 0)
        return false;
    for (int i = 0; i < lifted.size(); ++i) {
        if (dup2(lifted[i], kResultFd + i) < 0)
            return false;
    }
    return close_range(unsigned(kResultFd + lifted.size()), ~0U, 0) == 0;
}

void childSetup()
{
    // Nothing outlives the worker: its slots and their children go with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A crashing plug-in is an expected outcome here, not worth a core file.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

struct Renderer::Child
{
    pid_t pid = -1;
    int fd = -1;    // the answer; closed once it ends
    int pidfd = -1; // readable once the child has exited, where the kernel offers it
    int job = -1;
    int record = -1;
    bool loaded = false;
    QElapsedTimer clock;
    QByteArray bytes;
};

Renderer::~Renderer()
{
    for (const Record& record : records) {
        munmap(record.data, record.bytes);
        close(record.fd);
    }
}

bool Renderer::makeRecords(int count, bool touch)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = (size_t(host.recordFloats()) * sizeof(float) + page - 1) / page * page;
    while (records.size() < count) {
        Record record;
        record.bytes = std::max(bytes, page);
        record.fd = memfd_create("kel-record", MFD_CLOEXEC);
        if (record.fd < 0)
            return false;
        void* data = MAP_FAILED;
        if (ftruncate(record.fd, off_t(record.bytes)) == 0)
            data = mmap(nullptr, record.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, record.fd, 0);
        if (data == MAP_FAILED) {
            close(record.fd);
            return false;
        }
        record.data = static_cast<float*>(data);
        // The pages exist before any child runs; a plug-in with very many outputs gets the rest
        // on demand.
        if (touch)
            std::memset(data, 0, std::min<size_t>(record.bytes, size_t(64) << 20));
        records.append(record);
    }
    return true;
}

Renderer::Signal Renderer::signalOf(const JobResult& result, const float* record) const
{
    Signal signal;
    if (!record)
        return signal;
    // The figures come from a child that ran a plug-in: they are kept within the record.
    signal.data = record;
    signal.stride = host.recordFrames();
    signal.channels = std::clamp(result.channels, 0, std::min(host.outputCount(), 2));
    signal.frames = std::clamp<qint64>(result.frames, 0, signal.stride);
    return signal;
}

bool Renderer::open(const QString& path, QString* error)
{
    const int before = RenderHost::threadCount();
    if (!host.open(path, error))
        return false;
    pluginPath = path;
    // Threads of the plug-in's own would not survive a fork; their state would.
    threaded = RenderHost::threadCount() > before;
    durations.clear();
    analyser();
    return true;
}

WorkerMessages::PluginInfo Renderer::info() const
{
    WorkerMessages::PluginInfo facts;
    WorkerMessages::PluginInfo::decode(host.info(), &facts, nullptr);
    facts.threaded = threaded;
    return facts;
}

int Renderer::defaultParallel()
{
    // The command line's --jobs reaches the worker as KEL_JOBS, so that shards run side by side
    // need not each take every core.
    bool given = false;
    const int jobs = qEnvironmentVariableIntValue("KEL_JOBS", &given);
    if (given && jobs >= 1 && jobs <= kMaxJobs)
        return jobs;
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

double Renderer::watchdogSeconds() const
{
    if (givenLimit > 0.0)
        return givenLimit;
    if (durations.isEmpty())
        return Verdict::kHungMinSeconds;
    QList<double> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return std::max(Verdict::kHungMinSeconds, Verdict::kHungMedianFactor * median);
}

Renderer::JobResult Renderer::runJob(RenderHost& host, const Job& job, float* record)
{
    switch (job.kind) {
    case WorkerMessages::JobKind::Render:
        return renderJob(host, job, record);
    case WorkerMessages::JobKind::Probe:
        return probeJob(host);
    case WorkerMessages::JobKind::Verify:
        return verifyJob(host, job);
    case WorkerMessages::JobKind::Chunk:
        break;
    }
    return chunkJob(host, job);
}

bool Renderer::startChild(const Job& job, Child& child)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const Record* record = child.record >= 0 ? &records[child.record] : nullptr;
    int jobFd = -1;
    QByteArray self;
    if (threaded) {
        // The job goes through a memory file: no pipe to feed while the child starts.
        Job full = job;
        full.path = pluginPath;
        jobFd = memfd_create("kel-job", MFD_CLOEXEC);
        if (jobFd < 0 || !WorkerProtocol::writeAll(jobFd, WorkerProtocol::encode(full.encode())) ||
            lseek(jobFd, 0, SEEK_SET) != 0) {
            if (jobFd >= 0)
                close(jobFd);
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        char link[4096];
        const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        self = n > 0 ? QByteArray(link, n) : QByteArray();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        childSetup();
        if (threaded) {
            // The started child finds its job on standard input, its answer on standard output
            // and its record on the descriptor after standard error.
            const QList<int> keep = record ? QList<int>{record->fd, fds[1]} : QList<int>{fds[1]};
            const int out = kResultFd + int(keep.size()) - 1;
            if (!confine(jobFd, keep) || dup2(out, STDOUT_FILENO) < 0 || close(out) != 0)
                _exit(125);
            char* argv[] = {const_cast<char*>("kel-worker"), const_cast<char*>("--child"), nullptr};
            execv(self.constData(), argv);
            _exit(127);
        }
        // The slot's socket, the worker's pipes, the spill file and every other job's record are
        // out of the plug-in's reach: only this job's record stays mapped.
        if (!confine(-1, {fds[1]}))
            _exit(125);
        for (const Record& other : records) {
            if (&other != record)
                munmap(other.data, other.bytes);
        }
        const char mark = kLoadedMark;
        if (::write(kResultFd, &mark, 1) != 1)
            _exit(126);
        if (record)
            populate(record->data, record->bytes);
        const QByteArray result =
            WorkerProtocol::encode(runJob(host, job, record ? record->data : nullptr).encode());
        _exit(WorkerProtocol::writeAll(kResultFd, result) ? 0 : 126);
    }
    close(fds[1]);
    if (jobFd >= 0)
        close(jobFd);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    child.pid = pid;
    child.fd = fds[0];
    child.pidfd = openPidfd(pid);
    child.loaded = false;
    child.bytes.clear();
    child.clock.start();
    return true;
}

bool Renderer::judge(Child& child, int status, const ResultProc& onResult)
{
    WorkerProtocol reader;
    reader.feed(child.bytes.mid(1));
    QCborMap frame;
    JobResult result;
    // One frame and nothing more: anything else on the channel did not come from the job's code.
    const bool complete = child.bytes.startsWith(kLoadedMark) &&
                          reader.take(frame) == WorkerProtocol::Status::Frame &&
                          reader.pending() == 0 && JobResult::decode(frame, &result, nullptr);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        onResult(child.job, Outcome::Crashed, JobResult(), Signal());
        return false;
    }
    if (result.hasSeconds)
        durations.append(result.seconds);
    onResult(child.job, Outcome::Done, result,
             signalOf(result, child.record >= 0 ? records[child.record].data : nullptr));
    return true;
}

void Renderer::run(const QList<Job>& jobs, int parallel, const ResultProc& onResult)
{
    const int width = std::clamp<int>(int(jobs.size()), 1, std::max(1, parallel));
    const bool renders = std::any_of(jobs.cbegin(), jobs.cend(), isRender);
    // A slot holds its next job while the worker reports the last: two records each.
    const int recordCount = width == 1 ? 1 : std::min<int>(2 * width, int(jobs.size()));
    QList<int> freeRecords;
    if (renders && makeRecords(recordCount, width == 1)) {
        for (int r = recordCount - 1; r >= 0; --r)
            freeRecords.append(r);
    }
    // One job at a time needs no slot: the fork and the watchdog cost nothing to share.
    if (width == 1)
        runHere(jobs, 1, freeRecords, onResult);
    else
        runInSlots(jobs, width, freeRecords, onResult);
}

void Renderer::runHere(const QList<Job>& jobs, int parallel, QList<int> freeRecords,
                       const ResultProc& onResult)
{
    QList<Child> active;
    int next = 0;

    // Reads what the child has written so far; false once its answer has ended.
    auto drain = [](Child& child) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
            if (n > 0) {
                if (!child.loaded && child.bytes.isEmpty() && buffer[0] == kLoadedMark) {
                    child.loaded = true;
                    child.clock.restart(); // the watchdog times the work, not the load
                }
                child.bytes.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            close(child.fd);
            child.fd = -1;
            child.clock.restart(); // from now on, the time it takes to exit
            return false;
        }
    };
    auto release = [&](Child& child) {
        if (child.fd >= 0)
            close(child.fd);
        if (child.pidfd >= 0)
            close(child.pidfd);
        if (child.record >= 0)
            freeRecords.append(child.record);
    };

    while (next < jobs.size() || !active.isEmpty()) {
        while (active.size() < parallel && next < jobs.size()) {
            Child child;
            child.job = next++;
            if (isRender(jobs[child.job])) {
                if (freeRecords.isEmpty()) {
                    onResult(child.job, Outcome::Crashed, JobResult(), Signal());
                    continue;
                }
                child.record = freeRecords.takeLast();
            }
            if (startChild(jobs[child.job], child)) {
                active.append(child);
            } else {
                if (child.record >= 0)
                    freeRecords.append(child.record);
                onResult(child.job, Outcome::Crashed, JobResult(), Signal());
            }
        }
        if (active.isEmpty())
            continue;

        const double limit = watchdogSeconds();
        QList<pollfd> fds;
        qint64 waitMs = std::numeric_limits<int>::max();
        for (const Child& child : active) {
            fds.append(pollfd{child.fd, POLLIN, 0}); // a closed answer (-1) is skipped
            fds.append(pollfd{child.pidfd, POLLIN, 0});
            const qint64 allowed =
                child.fd < 0 ? kExitWaitMs : qint64((child.loaded ? limit : kLoadSeconds) * 1000);
            waitMs = std::min<qint64>(waitMs, allowed - child.clock.elapsed());
            if (child.fd < 0 && child.pidfd < 0)
                waitMs = std::min<qint64>(waitMs, 1); // no word of its exit: look again soon
        }
        const int ready =
            poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(waitMs, 0, INT_MAX - 1)));
        if (ready < 0 && errno != EINTR)
            break;

        for (qsizetype i = active.size() - 1; i >= 0; --i) {
            Child& child = active[i];
            if (child.fd >= 0 && fds[2 * i].revents)
                drain(child);
            int status = 0;
            const bool exited = child.fd < 0 || child.pidfd < 0 || fds[2 * i + 1].revents;
            if (exited && waitpid(child.pid, &status, WNOHANG) == child.pid) {
                // Gone: whatever it wrote before it went is all there is.
                if (child.fd >= 0)
                    drain(child);
                judge(child, status, onResult);
            } else if (child.fd < 0 && child.clock.elapsed() > kExitWaitMs) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
                judge(child, status, onResult);
            } else if (child.fd >= 0 && child.clock.elapsed() >
                                            qint64((child.loaded ? limit : kLoadSeconds) * 1000)) {
                kill(child.pid, SIGKILL);
                waitpid(child.pid, &status, 0);
                onResult(child.job, Outcome::Hung, JobResult(), Signal());
            } else {
                continue;
            }
            release(child);
            active.removeAt(i);
        }
    }
}

struct Renderer::Slot
{
    pid_t pid = -1;
    int fd = -1; // both ways: jobs out, results back
    // The jobs it holds, in the order given, each with the record its child writes: the first
    // is running, the next waits its turn.
    QList<QPair<int, int>> held;
    QList<int> free; // its own records not in use
    bool started = false;
    QElapsedTimer clock; // since its last answer
    WorkerProtocol reader;
};

namespace {

constexpr int kHeldPerSlot = 2;

} // namespace

bool Renderer::startSlot(Slot& slot, const std::vector<Slot>& all)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Another slot's end held open here would hide that slot's death from the parent.
        for (const Slot& other : all) {
            if (other.fd >= 0)
                close(other.fd);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        // Each slot makes the pages of its own records, all slots at once; no other slot's
        // child ever writes them.
        if (!slot.started) {
            for (int r : slot.free)
                std::memset(records[r].data, 0,
                            std::min<size_t>(records[r].bytes, size_t(64) << 20));
        }
        slotMain(fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    slot.pid = pid;
    slot.fd = fds[0];
    slot.started = true;
    slot.held.clear();
    slot.reader = WorkerProtocol();
    slot.clock.start();
    return true;
}

void Renderer::slotMain(int fd)
{
    // From here on the instance is only ever the untouched copy each child is forked from.
    slotFd = fd;
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    WorkerProtocol reader;
    char buffer[65536];
    for (;;) {
        QCborMap order;
        WorkerProtocol::Status status;
        while ((status = reader.take(order)) == WorkerProtocol::Status::Frame) {
            WorkerMessages::SlotOrder given;
            if (!WorkerMessages::SlotOrder::decode(order, &given, nullptr))
                _exit(2);
            givenLimit = given.limit;
            const int record = given.record;
            const QList<int> own =
                record >= 0 && record < records.size() ? QList<int>{record} : QList<int>{};
            WorkerMessages::SlotAnswer answer;
            answer.index = given.index;
            answer.outcome = int(Outcome::Crashed);
            runHere({given.job}, 1, own,
                    [&](int, Outcome outcome, const JobResult& result, const Signal&) {
                        answer.outcome = int(outcome);
                        answer.result = result;
                    });
            if (!WorkerProtocol::writeAll(fd, WorkerProtocol::encode(answer.encode())))
                _exit(0);
        }
        if (status == WorkerProtocol::Status::Bad)
            _exit(2);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The run is over (or the worker gone): no destructors of the plug-in's here.
        if (n <= 0)
            _exit(0);
        reader.feed(QByteArray(buffer, int(n)));
    }
}

void Renderer::runInSlots(const QList<Job>& jobs, int width, const QList<int>& freeRecords,
                          const ResultProc& onResult)
{
    std::vector<Slot> pool(static_cast<size_t>(width));
    for (int r : freeRecords)
        pool[size_t(r % width)].free.append(r);
    // Jobs not yet given, or given to a slot that died before it started them.
    QList<int> waiting;
    for (int j = int(jobs.size()) - 1; j >= 0; --j)
        waiting.append(j);

    auto stop = [](Slot& slot) {
        if (slot.fd >= 0)
            close(slot.fd); // an idle slot reads the end and exits
        if (slot.pid > 0)
            waitpid(slot.pid, nullptr, 0);
        slot.fd = -1;
        slot.pid = -1;
    };
    // The slot's running job has the outcome; a job still waiting in it goes to another.
    auto lose = [&](Slot& slot, Outcome outcome) {
        kill(slot.pid, SIGKILL);
        stop(slot);
        const QList<QPair<int, int>> held = slot.held;
        slot.held.clear();
        for (qsizetype h = held.size() - 1; h >= 0; --h) {
            if (held[h].second >= 0)
                slot.free.append(held[h].second);
            if (h > 0)
                waiting.append(held[h].first);
        }
        if (!held.isEmpty())
            onResult(held[0].first, outcome, JobResult(), Signal());
    };
    auto hand = [&](Slot& slot) {
        const int job = waiting.takeLast();
        int record = -1;
        if (isRender(jobs[job]) && !slot.free.isEmpty())
            record = slot.free.takeLast();
        WorkerMessages::SlotOrder order;
        order.index = job;
        order.job = jobs[job];
        order.record = record;
        order.limit = watchdogSeconds();
        if (slot.held.isEmpty())
            slot.clock.start();
        slot.held.append({job, record});
        return WorkerProtocol::writeAll(slot.fd, WorkerProtocol::encode(order.encode()));
    };
    auto fill = [&](Slot& slot, int depth) {
        while (slot.held.size() < depth && !waiting.isEmpty()) {
            // Every failure here costs the job at hand, so the run always moves on.
            if (slot.pid < 0 && !startSlot(slot, pool)) {
                onResult(waiting.takeLast(), Outcome::Crashed, JobResult(), Signal());
                continue;
            }
            if (!hand(slot)) {
                const auto [job, record] = slot.held.takeLast();
                if (record >= 0)
                    slot.free.append(record);
                lose(slot, Outcome::Crashed);
                waiting.removeAll(job);
                onResult(job, Outcome::Crashed, JobResult(), Signal());
            }
        }
    };

    for (;;) {
        // Every slot gets a job before any gets its second.
        for (int depth = 1; depth <= kHeldPerSlot; ++depth) {
            for (Slot& slot : pool)
                fill(slot, depth);
        }

        // A slot runs its own watchdog; this one only catches a slot that stopped answering.
        const qint64 backstop = qint64((kLoadSeconds + watchdogSeconds()) * 1000) + 2 * kExitWaitMs;
        QList<pollfd> fds;
        QList<Slot*> busy;
        qint64 waitMs = std::numeric_limits<int>::max();
        for (Slot& slot : pool) {
            if (slot.held.isEmpty())
                continue;
            fds.append(pollfd{slot.fd, POLLIN, 0});
            busy.append(&slot);
            waitMs = std::min<qint64>(waitMs, backstop - slot.clock.elapsed());
        }
        if (busy.isEmpty())
            break;
        const int ready =
            poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(waitMs, 0, INT_MAX - 1)));
        if (ready < 0 && errno != EINTR) {
            for (Slot* slot : busy) {
                while (!slot->held.isEmpty())
                    lose(*slot, Outcome::Crashed);
            }
            waiting.clear();
            break;
        }
        for (qsizetype i = 0; i < busy.size(); ++i) {
            Slot& slot = *busy[i];
            if (!fds[i].revents) {
                if (slot.clock.elapsed() > backstop)
                    lose(slot, Outcome::Hung);
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(slot.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                lose(slot, Outcome::Crashed); // started anew for the next job
                continue;
            }
            slot.reader.feed(QByteArray(buffer, int(n)));
            QCborMap frame;
            WorkerProtocol::Status status = WorkerProtocol::Status::NeedMore;
            while (!slot.held.isEmpty() &&
                   (status = slot.reader.take(frame)) == WorkerProtocol::Status::Frame) {
                const auto [job, record] = slot.held.constFirst();
                WorkerMessages::SlotAnswer answer;
                if (!WorkerMessages::SlotAnswer::decode(frame, &answer, nullptr) ||
                    answer.index != job) {
                    status = WorkerProtocol::Status::Bad;
                    break;
                }
                slot.held.removeFirst();
                slot.clock.restart();
                const int said = answer.outcome;
                const Outcome outcome = said == int(Outcome::Done)   ? Outcome::Done
                                        : said == int(Outcome::Hung) ? Outcome::Hung
                                                                     : Outcome::Crashed;
                const JobResult result = outcome == Outcome::Done ? answer.result : JobResult();
                if (result.hasSeconds)
                    durations.append(result.seconds);
                onResult(job, outcome, result,
                         outcome == Outcome::Done
                             ? signalOf(result, record >= 0 ? records[record].data : nullptr)
                             : Signal());
                // Reported: the record is free for the slot's next job.
                if (record >= 0)
                    slot.free.append(record);
                fill(slot, kHeldPerSlot);
            }
            if (status == WorkerProtocol::Status::Bad)
                lose(slot, Outcome::Crashed);
        }
    }
    for (Slot& slot : pool)
        stop(slot);
}

void Renderer::runInPlace(const QList<Job>& jobs, const ResultProc& onResult)
{
    if (std::any_of(jobs.cbegin(), jobs.cend(), isRender))
        inPlaceRecord.resize(size_t(host.recordFloats()));
    for (int i = 0; i < jobs.size(); ++i) {
        float* record = isRender(jobs[i]) ? inPlaceRecord.data() : nullptr;
        const JobResult result = runJob(host, jobs[i], record);
        onResult(i, Outcome::Done, result, signalOf(result, record));
    }
}

int Renderer::childMain()
{
    // The plug-in's own prints go to standard error, never into the answer.
    const int answer = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kRecordFd + 1);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    WorkerProtocol reader;
    reader.feed(readAll(STDIN_FILENO));
    // The job is read; the plug-in gets nothing to read.
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0)
        return 2;
    close(null);
    QCborMap frame;
    Job job;
    if (answer < 0 || reader.take(frame) != WorkerProtocol::Status::Frame ||
        !Job::decode(frame, &job, nullptr))
        return 2;
    RenderHost host;
    QString error;
    if (!host.open(job.path, &error))
        return 3;
    float* record = nullptr;
    if (isRender(job)) {
        const size_t bytes = size_t(host.recordFloats()) * sizeof(float);
        struct stat file;
        if (fstat(kRecordFd, &file) != 0 || size_t(file.st_size) < bytes)
            return 5;
        void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, kRecordFd, 0);
        if (data == MAP_FAILED)
            return 5;
        record = static_cast<float*>(data);
    }
    const char mark = kLoadedMark;
    if (::write(answer, &mark, 1) != 1)
        return 4;
    const bool written = WorkerProtocol::writeAll(
        answer, WorkerProtocol::encode(runJob(host, job, record).encode()));
    // No destructors of the plug-in's: the answer is out, nothing else matters.
    _exit(written ? 0 : 4);
}
