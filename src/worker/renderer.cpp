#include "renderer.h"

#include "childprocess.h"
#include "jobrunner.h"
#include "sandbox.h"
#include "slotpool.h"
#include "uniquefd.h"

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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A started child may take this long to load and open its plug-in before the watchdog runs.
constexpr double kLoadSeconds = 60.0;
// After its output ends, a child has this long to exit before it is stopped.
constexpr int kExitWaitMs = 2000;
constexpr char kLoadedMark = ChildProcess::kLoadedMark;
// A forked child's result channel; a started child has its answer on standard output and its
// record here.
constexpr int kResultFd = Sandbox::kFirstKept;
constexpr int kRecordFd = Sandbox::kFirstKept;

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

bool isRender(const Renderer::Job& job)
{
    return job.kind == WorkerMessages::JobKind::Render;
}

} // namespace

Renderer::~Renderer() = default;

QString Renderer::outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Hung:
        return QStringLiteral("hung");
    case Outcome::Tampered:
        return QStringLiteral("wrote into the worker's channel");
    case Outcome::Done:
    case Outcome::Crashed:
        break;
    }
    return QStringLiteral("crashed");
}

bool Renderer::makeRecords(int count, bool touch)
{
    const size_t bytes = size_t(host.recordFloats()) * sizeof(float);
    while (int(records.size()) < count) {
        SharedRecord record;
        if (!record.create(bytes))
            return false;
        // The pages exist before any child runs.
        if (touch)
            record.touch();
        records.push_back(std::move(record));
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
    // A count no plug-in has is refused before anything is sized by it.
    if (host.paramCount() > WorkerMessages::kMaxParameters) {
        *error = QStringLiteral("the plug-in declares %1 parameters; at most %2 can be worked with")
                     .arg(host.paramCount())
                     .arg(WorkerMessages::kMaxParameters);
        return false;
    }
    pluginPath = path;
    // Threads of the plug-in's own would not survive a fork; their state would.
    threaded = RenderHost::threadCount() > before;
    watchdog.clear();
    JobRunner::prepareFeatures();
    return true;
}

WorkerMessages::PluginInfo Renderer::info() const
{
    WorkerMessages::PluginInfo facts;
    static_cast<PluginDescription&>(facts) = host.info();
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

bool Renderer::startChild(const Job& job, ChildProcess& child)
{
    UniqueFd answer;
    UniqueFd result;
    if (!UniqueFd::pipe(&answer, &result))
        return false;
    const SharedRecord* record = child.record >= 0 ? &records[size_t(child.record)] : nullptr;
    UniqueFd jobFd;
    QByteArray self;
    if (threaded) {
        // The job goes through a memory file: no pipe to feed while the child starts.
        Job full = job;
        full.path = pluginPath;
        jobFd.reset(memfd_create("kel-job", MFD_CLOEXEC));
        if (!jobFd ||
            !WorkerProtocol::writeAll(jobFd.get(), WorkerProtocol::encode(full.encode())) ||
            lseek(jobFd.get(), 0, SEEK_SET) != 0)
            return false;
        char link[4096];
        const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        self = n > 0 ? QByteArray(link, n) : QByteArray();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        Sandbox::childSetup();
        if (threaded) {
            // The started child finds its job on standard input, its answer on standard output
            // and its record on the descriptor after standard error.
            const QList<int> keep =
                record ? QList<int>{record->fd(), result.get()} : QList<int>{result.get()};
            const int out = kResultFd + int(keep.size()) - 1;
            if (!Sandbox::confine(jobFd.get(), keep) || dup2(out, STDOUT_FILENO) < 0 ||
                close(out) != 0)
                _exit(125);
            char* argv[] = {const_cast<char*>("kel-worker"), const_cast<char*>("--child"), nullptr};
            execv(self.constData(), argv);
            _exit(127);
        }
        // The slot's socket, the worker's pipes, the spill file and every other job's record are
        // out of the plug-in's reach: only this job's record stays mapped.
        if (!Sandbox::confine(-1, {result.get()}))
            _exit(125);
        for (SharedRecord& other : records) {
            if (&other != record)
                other.unmap();
        }
        const char mark = kLoadedMark;
        if (::write(kResultFd, &mark, 1) != 1)
            _exit(126);
        if (record)
            record->populate();
        const QByteArray bytes = WorkerProtocol::encode(
            JobRunner::run(host, job, record ? record->data() : nullptr).encode());
        _exit(WorkerProtocol::writeAll(kResultFd, bytes) ? 0 : 126);
    }
    if (pid < 0)
        return false;
    child.adopt(pid, std::move(answer));
    return true;
}

bool Renderer::judge(ChildProcess& child, int status, const ResultProc& onResult)
{
    WorkerProtocol reader;
    reader.feed(child.bytes.mid(1));
    QCborMap frame;
    JobResult result;
    // One frame and nothing more: anything else on the channel did not come from the job's code.
    const bool complete = child.bytes.startsWith(kLoadedMark) &&
                          reader.take(frame) == WorkerProtocol::Status::Frame &&
                          JobResult::decode(frame, &result, nullptr);
    const bool alone = complete && reader.pending() == 0;
    if (!alone || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        onResult(child.job,
                 complete && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Tampered
                                                                           : Outcome::Crashed,
                 JobResult(), Signal());
        return false;
    }
    if (result.hasSeconds)
        watchdog.add(result.seconds);
    onResult(child.job, Outcome::Done, result,
             signalOf(result, child.record >= 0 ? records[size_t(child.record)].data() : nullptr));
    return true;
}

void Renderer::run(const QList<Job>& jobs, int parallel, const ResultProc& onResult)
{
    const int width = std::clamp<int>(int(jobs.size()), 1, std::max(1, parallel));
    const bool renders = std::any_of(jobs.cbegin(), jobs.cend(), isRender);
    // A slot holds its next job while the worker reports the last: two records each.
    const int recordCount =
        width == 1 ? 1 : std::min<int>(SlotPool::kHeldPerSlot * width, int(jobs.size()));
    QList<int> freeRecords;
    if (renders && makeRecords(recordCount, width == 1)) {
        for (int r = recordCount - 1; r >= 0; --r)
            freeRecords.append(r);
    }
    // One job at a time needs no slot: the fork and the watchdog cost nothing to share.
    if (width == 1)
        runHere(jobs, 1, freeRecords, onResult);
    else
        SlotPool(*this, width, freeRecords).run(jobs, onResult);
}

void Renderer::runHere(const QList<Job>& jobs, int parallel, QList<int> freeRecords,
                       const ResultProc& onResult)
{
    std::vector<ChildProcess> active;
    int next = 0;

    while (next < jobs.size() || !active.empty()) {
        while (int(active.size()) < parallel && next < jobs.size()) {
            ChildProcess child;
            child.job = next++;
            if (isRender(jobs[child.job])) {
                if (freeRecords.isEmpty()) {
                    onResult(child.job, Outcome::Crashed, JobResult(), Signal());
                    continue;
                }
                child.record = freeRecords.takeLast();
            }
            if (startChild(jobs[child.job], child)) {
                active.push_back(std::move(child));
            } else {
                if (child.record >= 0)
                    freeRecords.append(child.record);
                onResult(child.job, Outcome::Crashed, JobResult(), Signal());
            }
        }
        if (active.empty())
            continue;

        const double limit = watchdogSeconds();
        QList<pollfd> fds;
        qint64 waitMs = std::numeric_limits<int>::max();
        for (const ChildProcess& child : active) {
            fds.append(pollfd{child.answer.get(), POLLIN, 0}); // a closed answer (-1) is skipped
            fds.append(pollfd{child.pidfd.get(), POLLIN, 0});
            const qint64 allowed =
                !child.answer ? kExitWaitMs : qint64((child.loaded ? limit : kLoadSeconds) * 1000);
            waitMs = std::min<qint64>(waitMs, allowed - child.clock.elapsed());
            if (!child.answer && !child.pidfd)
                waitMs = std::min<qint64>(waitMs, 1); // no word of its exit: look again soon
        }
        const int ready =
            poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(waitMs, 0, INT_MAX - 1)));
        if (ready < 0 && errno != EINTR)
            break;

        for (qsizetype i = qsizetype(active.size()) - 1; i >= 0; --i) {
            ChildProcess& child = active[size_t(i)];
            if (child.answer && fds[2 * i].revents)
                child.drain();
            int status = 0;
            const bool exited = !child.answer || !child.pidfd || fds[2 * i + 1].revents;
            if (exited && child.reap(&status)) {
                // Gone: whatever it wrote before it went is all there is.
                if (child.answer)
                    child.drain();
                judge(child, status, onResult);
            } else if (!child.answer && child.clock.elapsed() > kExitWaitMs) {
                child.stop(&status);
                judge(child, status, onResult);
            } else if (child.answer && child.clock.elapsed() >
                                           qint64((child.loaded ? limit : kLoadSeconds) * 1000)) {
                child.stop(&status);
                onResult(child.job, Outcome::Hung, JobResult(), Signal());
            } else {
                continue;
            }
            if (child.record >= 0)
                freeRecords.append(child.record);
            active.erase(active.begin() + i);
        }
    }
}

void Renderer::runInPlace(const QList<Job>& jobs, const ResultProc& onResult)
{
    if (std::any_of(jobs.cbegin(), jobs.cend(), isRender))
        inPlaceRecord.resize(size_t(host.recordFloats()));
    for (int i = 0; i < jobs.size(); ++i) {
        float* record = isRender(jobs[i]) ? inPlaceRecord.data() : nullptr;
        const JobResult result = JobRunner::run(host, jobs[i], record);
        onResult(i, Outcome::Done, result, signalOf(result, record));
    }
}

int Renderer::childMain()
{
    // The plug-in's own prints go to standard error, never into the answer.
    const UniqueFd answer(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kRecordFd + 1));
    dup2(STDERR_FILENO, STDOUT_FILENO);
    WorkerProtocol reader;
    reader.feed(readAll(STDIN_FILENO));
    // The job is read; the plug-in gets nothing to read.
    const UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!null || dup2(null.get(), STDIN_FILENO) < 0)
        return 2;
    QCborMap frame;
    Job job;
    if (!answer || reader.take(frame) != WorkerProtocol::Status::Frame ||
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
    if (::write(answer.get(), &mark, 1) != 1)
        return 4;
    const bool written = WorkerProtocol::writeAll(
        answer.get(), WorkerProtocol::encode(JobRunner::run(host, job, record).encode()));
    // No destructors of the plug-in's: the answer is out, nothing else matters.
    _exit(written ? 0 : 4);
}
