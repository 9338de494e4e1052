/*
 * Runs plug-in jobs in child processes, so that a crash or a hang costs one job and not the
 * worker. open loads the plug-in here; run then forks a child for each job, polls the pipes they
 * answer through and reports the outcomes to the callback. For a plug-in with threads of its own,
 * the child starts this program anew and childMain loads the plug-in again. Both kinds of child
 * answer with a mark byte, then one encoded frame from runJob. Render times in the answers set the
 * watchdog's limit for later children.
 */
#include "renderer.h"

#include "presetcontent.h"
#include "workerprotocol.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A started child may take this long to load and open its plug-in before the watchdog runs.
constexpr double kLoadSeconds = 60.0;
// After its output ends, a child has this long to exit before it is stopped.
constexpr int kExitWaitMs = 2000;
// First byte of an answer, sent before the job runs, so that the parent can time loading and work
// apart.
constexpr char kLoadedMark = 'L';
// A parameter stuck at one value cannot pass both probes while the tolerance is under half their
// gap, about 0.218.
constexpr double kProbeLow = 0.2718;
constexpr double kProbeHigh = 0.7071;

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

QList<float> toValues(const QCborValue& value)
{
    QList<float> values;
    for (const QCborValue& item : value.toArray())
        values.append(float(item.toDouble()));
    return values;
}

QCborArray fromValues(const QList<float>& values)
{
    QCborArray array;
    for (float value : values)
        array.append(double(value));
    return array;
}

QByteArray signalBytes(const QList<float>& signal)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "signals travel as little-endian floats");
    return QByteArray(reinterpret_cast<const char*>(signal.constData()),
                      signal.size() * qsizetype(sizeof(float)));
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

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

void apply(RenderHost& host, const QCborMap& job)
{
    const int program = int(job.value(key("program")).toInteger(-1));
    if (job.contains(key("chunk"))) {
        const bool bank = job.value(key("bank")).toBool();
        host.setChunk(job.value(key("chunk")).toByteArray(), bank);
        // The bank chunk brings in the programs, so the one to play is chosen after it.
        if (bank)
            host.setProgram(program);
        return;
    }
    // The values belong to the current program, so it is chosen before they are set.
    if (program >= 0)
        host.setProgram(program);
    host.setValues(toValues(job.value(key("values"))));
}

QCborMap renderJob(RenderHost& host, const QCborMap& job)
{
    QElapsedTimer clock;
    clock.start();
    apply(host, job);
    const RenderHost::Render render = host.render();
    QCborMap result;
    result[key("seconds")] = double(clock.nsecsElapsed()) / 1e9;
    result[key("peak")] = render.stats.peak;
    result[key("rms")] = render.stats.rms;
    result[key("dc")] = render.stats.dc;
    result[key("nonfinite")] = render.stats.nonFinite;
    result[key("fingerprint")] = qint64(render.stats.fingerprint);
    result[key("frames")] = qint64(render.frames);
    result[key("channels")] = render.signalChannels;
    result[key("signal")] = signalBytes(render.signal);
    return result;
}

QCborMap probeJob(RenderHost& host)
{
    QCborArray roundTrip;
    for (int i = 0; i < host.paramCount(); ++i) {
        bool kept = true;
        for (double value : {kProbeLow, kProbeHigh}) {
            // Read afresh for each probe, so parameters already probed keep what the plug-in made
            // of them; nothing is put back.
            QList<float> values = host.values();
            values[i] = float(value);
            host.setValues(values);
            kept =
                kept && std::abs(double(host.values()[i]) - value) <= Verdict::kRestoredTolerance;
        }
        roundTrip.append(kept);
    }
    QCborMap result;
    result[key("roundtrip")] = roundTrip;
    return result;
}

// Loads the file as a host does, then reads each program back once a block has gone through.
QCborMap verifyJob(RenderHost& host, const QCborMap& job)
{
    const PresetContent content = PresetContent::parse(job.value(key("preset")).toByteArray());
    QCborArray read;
    switch (content.kind) {
    case PresetContent::Kind::Program:
        host.setValues(content.programs.value(0).values);
        host.settle();
        read.append(fromValues(host.values()));
        break;
    case PresetContent::Kind::Bank:
        for (int i = 0; i < content.programs.size(); ++i) {
            host.setProgram(i);
            host.setValues(content.programs[i].values);
        }
        // Read in a second pass, once the whole bank is set, so that a program overwritten while a
        // later one was set shows up.
        for (int i = 0; i < content.programs.size(); ++i) {
            host.setProgram(i);
            host.settle();
            read.append(fromValues(host.values()));
        }
        break;
    case PresetContent::Kind::ProgramChunk:
        host.setChunk(content.chunk, false);
        host.settle();
        read.append(fromValues(host.values()));
        break;
    case PresetContent::Kind::BankChunk:
        host.setChunk(content.chunk, true);
        for (int i = 0; i < content.numPrograms; ++i) {
            host.setProgram(i);
            host.settle();
            read.append(fromValues(host.values()));
        }
        break;
    }
    QCborMap result;
    result[key("values")] = read;
    return result;
}

QCborMap chunkJob(RenderHost& host, const QCborMap& job)
{
    const bool bank = job.value(key("bank")).toBool();
    const QCborArray programs = job.value(key("programs")).toArray();
    for (qsizetype i = 0; i < programs.size(); ++i) {
        if (bank)
            host.setProgram(int(i));
        host.setValues(toValues(programs[i]));
        host.settle(); // the chunk then holds what was set, not what was pending
        // In a bank the third program is named KEL 2; a single one takes the job's number.
        host.setProgramName("KEL " +
                            QByteArray::number(bank ? i : job.value(key("number")).toInteger()));
    }
    QCborMap result;
    result[key("chunk")] = host.chunk(bank);
    return result;
}

void childSetup()
{
    // A crashing plug-in is an expected outcome here, not worth a core file.
    const rlimit none{0, 0};
    // The limit outlives execv, so it also holds for a child that starts the program anew.
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

// One running child. Plain handles with no destructor: copies may sit in lists, and run must close
// fd and reap pid exactly once.
struct Renderer::Child
{
    pid_t pid = -1;
    int fd = -1;
    int job = -1;
    bool loaded = false;
    // Times the load, then the work, then the wait for exit, restarted between them.
    QElapsedTimer clock;
    QByteArray bytes;
};

bool Renderer::open(const QString& path, QString* error)
{
    const int before = RenderHost::threadCount();
    if (!host.open(path, error))
        return false;
    pluginPath = path;
    // Threads of the plug-in's own would not survive a fork; their state would.
    threaded = RenderHost::threadCount() > before;
    // Times of another plug-in say nothing about this one.
    durations.clear();
    return true;
}

QCborMap Renderer::info() const
{
    QCborMap map = host.info();
    map[key("threaded")] = threaded;
    return map;
}

int Renderer::defaultParallel()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

double Renderer::watchdogSeconds() const
{
    if (durations.isEmpty())
        return Verdict::kHungMinSeconds;
    QList<double> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    // The upper middle for an even count: 1, 2, 3 and 9 seconds give 3. A single slow render
    // hardly moves it, as it would a mean.
    const double median = sorted[sorted.size() / 2];
    return std::max(Verdict::kHungMinSeconds, Verdict::kHungMedianFactor * median);
}

QCborMap Renderer::runJob(RenderHost& host, const QCborMap& job)
{
    const QString op = job.value(key("op")).toString();
    if (op == key("render"))
        return renderJob(host, job);
    if (op == key("probe"))
        return probeJob(host);
    if (op == key("verify"))
        return verifyJob(host, job);
    if (op == key("chunk"))
        return chunkJob(host, job);
    // An unknown job still ends as Done: the error travels in the result.
    QCborMap result;
    result[key("error")] = QStringLiteral("unknown job %1").arg(op);
    return result;
}

bool Renderer::startChild(const QCborMap& job, Child& child)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    int jobFd = -1;
    QByteArray self;
    if (threaded) {
        // The job goes through a memory file: no pipe to feed while the child starts.
        QCborMap full = job;
        full[key("path")] = pluginPath;
        jobFd = memfd_create("kel-job", MFD_CLOEXEC);
        // The child shares this file's position, so it must be back at the start or the child
        // would read nothing.
        if (jobFd < 0 || !writeAll(jobFd, WorkerProtocol::encode(full)) ||
            lseek(jobFd, 0, SEEK_SET) != 0) {
            if (jobFd >= 0)
                close(jobFd);
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        char link[4096];
        const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        // Worked out before fork: in the child of a threaded process an allocation may wait for
        // ever on a lock held by a thread that no longer exists. An empty path makes execv fail,
        // which ends as Crashed.
        self = n > 0 ? QByteArray(link, n) : QByteArray();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        childSetup();
        if (threaded) {
            dup2(jobFd, STDIN_FILENO);
            dup2(fds[1], STDOUT_FILENO);
            char* argv[] = {const_cast<char*>("kel-worker"), const_cast<char*>("--child"), nullptr};
            execv(self.constData(), argv);
            _exit(127);
        }
        // The plug-in came along with the fork, so loading is over at once.
        const char mark = kLoadedMark;
        if (::write(fds[1], &mark, 1) != 1)
            _exit(126);
        const QByteArray result = WorkerProtocol::encode(runJob(host, job));
        // _exit leaves out the exit handlers and static destructors copied from the parent.
        _exit(writeAll(fds[1], result) ? 0 : 126);
    }
    // While the parent, or a child forked later, held this end, the read would not see the output
    // end.
    close(fds[1]);
    if (jobFd >= 0)
        close(jobFd);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    child.pid = pid;
    child.fd = fds[0];
    child.loaded = false;
    child.bytes.clear();
    child.clock.start();
    return true;
}

// Results come in the order the children finish, not that of the list, so the callback gets the
// job's position.
void Renderer::run(const QList<QCborMap>& jobs, int parallel, const ResultProc& onResult)
{
    // With 0 no child would start and the loop below would not end.
    parallel = std::max(1, parallel);
    QList<Child> active;
    int next = 0;
    // Children whose output has ended, waiting to be reaped without holding up the others.
    QList<Child> exiting;
    auto judge = [&](const Child& child, int status) {
        WorkerProtocol reader;
        reader.feed(child.bytes.mid(1));
        QCborMap result;
        const bool complete = child.bytes.startsWith(kLoadedMark) &&
                              reader.take(result) == WorkerProtocol::Status::Frame;
        // A full frame is not enough: a child that died after writing it counts as crashed.
        if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            onResult(child.job, Outcome::Crashed, QCborMap());
            return;
        }
        // Only render results carry seconds, so the other jobs do not shift the median.
        if (result.contains(key("seconds")))
            durations.append(result.value(key("seconds")).toDouble());
        onResult(child.job, Outcome::Done, result);
    };
    auto reap = [&] {
        for (qsizetype i = exiting.size() - 1; i >= 0; --i) {
            Child& child = exiting[i];
            int status = 0;
            pid_t reaped = waitpid(child.pid, &status, WNOHANG);
            if (reaped == 0 && child.clock.elapsed() > kExitWaitMs) {
                kill(child.pid, SIGKILL);
                // After SIGKILL this wait is short, and a child stopped by the signal counts as
                // crashed even with a complete answer.
                reaped = waitpid(child.pid, &status, 0);
            }
            if (reaped != 0) {
                judge(child, status);
                exiting.removeAt(i);
            }
        }
    };
    auto finish = [&](Child& child, bool timedOut) {
        close(child.fd);
        if (timedOut) {
            int status = 0;
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            onResult(child.job, Outcome::Hung, QCborMap());
            return;
        }
        // Now times kExitWaitMs. The child leaves the parallel count, so another may start while
        // it exits.
        child.clock.restart();
        exiting.append(child);
    };

    while (next < jobs.size() || !active.isEmpty() || !exiting.isEmpty()) {
        reap();
        while (active.size() < parallel && next < jobs.size()) {
            Child child;
            child.job = next++;
            if (startChild(jobs[child.job], child))
                active.append(child);
            else
                onResult(child.job, Outcome::Crashed, QCborMap());
        }
        if (active.isEmpty()) {
            if (!exiting.isEmpty())
                usleep(200);
            continue;
        }

        const double limit = watchdogSeconds();
        QList<pollfd> fds;
        qint64 waitMs = std::numeric_limits<int>::max();
        for (const Child& child : active) {
            fds.append(pollfd{child.fd, POLLIN, 0});
            const double allowed = child.loaded ? limit : kLoadSeconds;
            // The wait lasts until the first child runs out of time; it is negative for one
            // already late.
            waitMs = std::min<qint64>(waitMs, qint64(allowed * 1000) - child.clock.elapsed());
        }
        // One more millisecond, since the check below wants more than the limit: at 9990 of 10000
        // ms poll waits 11 and the clock then reads 10001.
        const int ready =
            poll(fds.data(), nfds_t(fds.size()), int(std::max<qint64>(0, waitMs) + 1));
        if (ready < 0 && errno != EINTR)
            break;

        // fds was built in the order of active; going backwards keeps fds[i] matching active[i]
        // after a removal.
        for (qsizetype i = active.size() - 1; i >= 0; --i) {
            Child& child = active[i];
            bool ended = false;
            // A hang-up is read as well: the pipe may still hold output, and read returns 0 once
            // it is drained.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                // One read each round: poll promised that it will not block, a second one might.
                const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
                if (n > 0) {
                    if (!child.loaded && buffer[0] == kLoadedMark && child.bytes.isEmpty()) {
                        child.loaded = true;
                        child.clock.restart(); // the watchdog times the work, not the load
                    }
                    child.bytes.append(buffer, n);
                } else if (n == 0 || errno != EINTR) {
                    ended = true;
                }
            }
            if (ended) {
                finish(child, false);
                active.removeAt(i);
                continue;
            }
            const double allowed = child.loaded ? limit : kLoadSeconds;
            if (child.clock.elapsed() > qint64(allowed * 1000)) {
                finish(child, true);
                active.removeAt(i);
            }
        }
    }
}

// Without a child a crash takes the worker along, no watchdog runs, and what one job leaves in the
// plug-in is there for the next.
void Renderer::runInPlace(const QList<QCborMap>& jobs, const ResultProc& onResult)
{
    for (int i = 0; i < jobs.size(); ++i)
        onResult(i, Outcome::Done, runJob(host, jobs[i]));
}

// The other side of startChild's execv: job on standard input, answer on standard output. Any exit
// code but 0 reads as Crashed in run.
int Renderer::childMain()
{
    // The plug-in's own prints go to standard error, never into the answer.
    const int answer = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    WorkerProtocol reader;
    reader.feed(readAll(STDIN_FILENO));
    QCborMap job;
    if (answer < 0 || reader.take(job) != WorkerProtocol::Status::Frame)
        return 2;
    RenderHost host;
    QString error;
    if (!host.open(job.value(key("path")).toString(), &error))
        return 3;
    // Sent after open, so that loading counts against kLoadSeconds and not against the watchdog.
    const char mark = kLoadedMark;
    if (::write(answer, &mark, 1) != 1)
        return 4;
    const bool written = writeAll(answer, WorkerProtocol::encode(runJob(host, job)));
    // No destructors of the plug-in's: the answer is out, nothing else matters.
    _exit(written ? 0 : 4);
}
