// kel-worker: renders, probes and verifies presets through one plug-in, away from the window.
// It speaks the frames of docs/worker-protocol.md on its standard input and output; what the
// plug-ins print goes to its standard error.

#include "presetcontent.h"
#include "renderer.h"
#include "verdict.h"
#include "workermessages.h"
#include "workerprotocol.h"

#include <QCborArray>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr double kDbfsFloor = -200.0;

using namespace WorkerMessages;

bool writeMap(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Plug-ins run without a network where the kernel gives this process a namespace of its own;
// the answer is the reason when it does not.
QString isolateNetwork()
{
    if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0)
        return QString();
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        // Keep the same identity inside, so files stay readable as before.
        writeMap(QStringLiteral("/proc/self/setgroups"), "deny");
        writeMap(QStringLiteral("/proc/self/uid_map"),
                 QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1");
        writeMap(QStringLiteral("/proc/self/gid_map"),
                 QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1");
        return QString();
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

QList<float> signalOf(const Renderer::Signal& signal)
{
    QList<float> planar(signal.frames * signal.channels);
    for (int c = 0; c < signal.channels; ++c)
        std::copy_n(signal.channel(c), signal.frames, planar.begin() + c * signal.frames);
    return planar;
}

double dbfs(double linear)
{
    return std::max(kDbfsFloor, Verdict::toDbfs(linear));
}

int parallelOf(int asked)
{
    return asked > 0 ? std::min(asked, Renderer::kMaxJobs) : Renderer::defaultParallel();
}

QString outcomeName(Renderer::Outcome outcome)
{
    return outcome == Renderer::Outcome::Hung ? QStringLiteral("hung") : QStringLiteral("crashed");
}

class Server
{
public:
    Server(int answers, QString networkReason) : out(answers), network(std::move(networkReason)) {}

    bool send(const QCborMap& message)
    {
        return WorkerProtocol::writeAll(out, WorkerProtocol::encode(message));
    }

    QCborMap handle(const Request& request)
    {
        if (request.op == Op::Hello) {
            HelloReply reply;
            reply.version = WorkerProtocol::kVersion;
            reply.isolated = network.isEmpty();
            reply.parallel = Renderer::defaultParallel();
            return reply.encode();
        }
        if (request.op == Op::Open)
            return open(request.path);
        if (!renderer)
            return failure(QStringLiteral("no plug-in is open"));
        switch (request.op) {
        case Op::Info:
            return InfoReply{renderer->info()}.encode();
        case Op::Render:
            return render(request);
        case Op::Probe:
            return probe();
        case Op::Verify:
            return verify(request);
        case Op::Chunk:
            return chunk(request);
        case Op::Hello:
        case Op::Open:
        case Op::Quit:
            break;
        }
        return failure(QStringLiteral("unknown request"));
    }

private:
    QCborMap open(const QString& path)
    {
        if (renderer)
            return failure(QStringLiteral("a plug-in is already open; start a new worker"));
        auto next = std::make_unique<Renderer>();
        QString error;
        if (!next->open(path, &error))
            return failure(error);
        renderer = std::move(next);
        return InfoReply{renderer->info()}.encode();
    }

    // Runs one job in a child; false with the reason when it did not finish.
    bool single(const Job& job, const char* what, Renderer::JobResult* answer, QString* error)
    {
        bool done = false;
        renderer->run({job}, 1,
                      [&](int, Renderer::Outcome outcome, const Renderer::JobResult& result,
                          const Renderer::Signal&) {
                          done = outcome == Renderer::Outcome::Done;
                          if (done)
                              *answer = result;
                          else
                              *error = QStringLiteral("the plug-in %1 while %2")
                                           .arg(outcomeName(outcome), QString::fromLatin1(what));
                      });
        return done;
    }

    bool jobsFor(const Request& request, QList<Job>& jobs, QString* error)
    {
        if (!request.fromPreset) {
            for (const QList<float>& values : request.programs) {
                Job job;
                job.values = values;
                jobs.append(job);
            }
            return true;
        }
        const PresetContent content = PresetContent::parse(request.preset);
        if (content.status != PresetContent::Status::Ok) {
            *error = QStringLiteral("the preset cannot be read");
            return false;
        }
        const QByteArray id = renderer->info().id;
        if (content.fxId != id) {
            *error = QStringLiteral("the preset is for the plug-in \"%1\", not \"%2\"")
                         .arg(QString::fromLatin1(content.fxId), QString::fromLatin1(id));
            return false;
        }
        for (int i = 0; i < content.numPrograms; ++i) {
            Job job;
            if (content.isChunk()) {
                job.hasChunk = true;
                job.chunk = content.chunk;
                job.bank = content.isBank();
            } else {
                job.values = content.programs[i].values;
            }
            job.program = content.isBank() ? i : -1;
            jobs.append(job);
        }
        return true;
    }

    // Only the programs asked for, when the request names them (a batch taken up again).
    static void keepOnly(const Request& request, QList<Job>& jobs, QList<int>& indices)
    {
        for (int i = 0; i < jobs.size(); ++i)
            indices.append(i);
        if (!request.hasOnly)
            return;
        QList<Job> kept;
        QList<int> keptIndices;
        for (int i : request.only) {
            if (i >= 0 && i < jobs.size()) {
                kept.append(jobs[i]);
                keptIndices.append(i);
            }
        }
        jobs = kept;
        indices = keptIndices;
    }

    QCborMap render(const Request& request)
    {
        QList<Job> jobs;
        QString error;
        if (!jobsFor(request, jobs, &error))
            return failure(error);
        const int total = int(jobs.size());
        QList<int> indices;
        keepOnly(request, jobs, indices);
        const bool audio = request.audio;
        const int parallel = parallelOf(request.parallel);
        const bool synth = renderer->instance().isSynth();

        QList<Verdict::Kind> verdicts(jobs.size(), Verdict::Kind::Crashed);
        QList<RenderStats> stats(jobs.size());
        // The signals wait in a file of their own: the worker forks for every program, and a
        // fork costs more the larger the process is.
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
                spill.seek(spill.size());
                spilled[job] = {spill.pos(), channelBytes * signal.channels};
                for (int c = 0; c < signal.channels; ++c) {
                    if (spill.write(reinterpret_cast<const char*>(signal.channel(c)),
                                    channelBytes) != channelBytes)
                        spilled[job] = {0, 0};
                }
                verdicts[job] = Verdict::judge(stats[job]);
                results[job] = result;
                if (audio)
                    audible = signalOf(signal);
            }
            Progress progress;
            progress.index = indices[job];
            progress.done = ++done;
            // The program as judged so far: kept by the client should this worker die.
            progress.program =
                describe(indices[job], verdicts[job], stats[job], results[job], synth);
            progress.program.signal = audible;
            send(progress.encode());
        };
        if (request.isolated)
            renderer->run(jobs, parallel, onResult);
        else
            renderer->runInPlace(jobs, onResult);
        Verdict::markDuplicates(verdicts, stats, [&](qsizetype job) {
            QList<float> signal(spilled[job].second / qsizetype(sizeof(float)));
            spill.seek(spilled[job].first);
            spill.read(reinterpret_cast<char*>(signal.data()), spilled[job].second);
            return signal;
        });

        // The audio went with the progress frames; the final word is the verdicts.
        RenderReply reply;
        reply.count = total;
        for (int i = 0; i < jobs.size(); ++i)
            reply.programs.append(describe(indices[i], verdicts[i], stats[i], results[i], synth));
        return reply.encode();
    }

    static ProgramReport describe(int index, Verdict::Kind verdict, const RenderStats& stats,
                                  const Renderer::JobResult& result, bool synth)
    {
        ProgramReport program;
        program.index = index;
        program.verdict = verdict;
        if (verdict == Verdict::Kind::Crashed || verdict == Verdict::Kind::Hung)
            return program;
        program.hasFeatures = result.hasFeatures;
        program.features = result.features;
        program.flags = Verdict::flagNames(Verdict::flags(stats, synth) |
                                           (result.hasFeatures ? result.features.flags() : 0));
        program.peakDbfs = dbfs(stats.peak);
        program.rmsDbfs = dbfs(stats.rms);
        program.frames = result.frames;
        program.channels = result.channels;
        program.seconds = result.seconds;
        return program;
    }

    // Which parameters come back as set is the plug-in's own trait: learned once per worker.
    bool probe(ProbeReply* reply, QString* error)
    {
        if (!probed) {
            Job job;
            job.kind = JobKind::Probe;
            Renderer::JobResult result;
            if (!single(job, "its parameters were probed", &result, error))
                return false;
            probed = std::make_unique<ProbeReply>();
            probed->roundTrip = result.roundTrip;
        }
        *reply = *probed;
        return true;
    }

    QCborMap probe()
    {
        ProbeReply reply;
        QString error;
        if (!probe(&reply, &error))
            return failure(error);
        return reply.encode();
    }

    // One file to verify: what it should read back as, or why it cannot be verified at all.
    struct Check
    {
        QByteArray bytes;
        PresetContent content;
        QList<QList<float>> expected;
        QString failed;
    };

    static Check checkOf(const VerifyFile& file)
    {
        Check check;
        check.bytes = file.preset;
        check.content = PresetContent::parse(check.bytes);
        if (check.content.status != PresetContent::Status::Ok) {
            check.failed = QStringLiteral("the preset cannot be read");
            return check;
        }
        if (check.content.isChunk()) {
            check.expected = file.expected;
            if (check.expected.size() != check.content.numPrograms)
                check.failed = QStringLiteral("the values the chunk was made from are missing");
        } else {
            for (const PresetContent::Program& program : check.content.programs)
                check.expected.append(program.values);
        }
        return check;
    }

    static VerifyReply readBack(const Check& check, const QList<QList<float>>& read,
                                const QList<bool>& roundTrip)
    {
        const QList<QList<float>>& expected = check.expected;
        VerifyReply reply;
        int restoredCount = 0;
        for (int i = 0; i < expected.size(); ++i) {
            const QList<float> back = read.value(i);
            double maxError = 0.0;
            int worst = -1;
            bool complete = back.size() >= qsizetype(expected[i].size()) || expected[i].isEmpty();
            for (int p = 0; p < expected[i].size() && p < back.size(); ++p) {
                const double error = std::abs(double(back.at(p)) - double(expected[i][p]));
                if (roundTrip.value(p) && error > maxError) {
                    maxError = error;
                    worst = p;
                }
            }
            const bool restored = complete && maxError <= Verdict::kRestoredTolerance;
            restoredCount += restored ? 1 : 0;
            reply.programs.append(ProgramCheck{i, restored, maxError, worst});
        }
        reply.verified = restoredCount == expected.size();
        reply.unchecked = int(roundTrip.count(false));
        if (!reply.verified) {
            if (check.content.kind == PresetContent::Kind::BankChunk && expected.size() > 1 &&
                restoredCount <= 1)
                reply.reason =
                    QStringLiteral("the plug-in keeps only its current program in a bank");
            else
                reply.reason = QStringLiteral("%1 of %2 programs do not come back as written")
                                   .arg(expected.size() - restoredCount)
                                   .arg(expected.size());
        }
        return reply;
    }

    // One file, or with `files` many, each loaded in a child of its own, in parallel.
    QCborMap verify(const Request& request)
    {
        QList<Check> checks;
        for (const VerifyFile& file : request.files)
            checks.append(checkOf(file));
        if (!request.many && (checks.isEmpty() || !checks[0].failed.isEmpty()))
            return failure(checks.isEmpty() ? QStringLiteral("no preset to verify")
                                            : checks[0].failed);

        ProbeReply probedNow;
        QString error;
        if (!probe(&probedNow, &error))
            return failure(error);
        QList<Job> jobs;
        QList<int> checked;
        for (int i = 0; i < checks.size(); ++i) {
            if (!checks[i].failed.isEmpty())
                continue;
            Job job;
            job.kind = JobKind::Verify;
            job.preset = checks[i].bytes;
            jobs.append(job);
            checked.append(i);
        }
        QList<FileCheck> answers(checks.size());
        for (int i = 0; i < checks.size(); ++i)
            answers[i].error = checks[i].failed;
        renderer->run(jobs, parallelOf(request.parallel),
                      [&](int job, Renderer::Outcome outcome, const Renderer::JobResult& result,
                          const Renderer::Signal&) {
                          const int i = checked[job];
                          answers[i].ok = outcome == Renderer::Outcome::Done;
                          if (answers[i].ok)
                              answers[i].reply =
                                  readBack(checks[i], result.values, probedNow.roundTrip);
                          else
                              answers[i].error =
                                  QStringLiteral("the plug-in %1 while the preset was loaded")
                                      .arg(outcomeName(outcome));
                      });
        if (!request.many)
            return answers[0].ok ? answers[0].reply.encode() : failure(answers[0].error);
        VerifyManyReply reply;
        reply.results = answers;
        return reply.encode();
    }

    QCborMap chunk(const Request& request)
    {
        Job job;
        job.kind = JobKind::Chunk;
        job.programs = request.programs;
        job.bank = request.bank;
        job.number = request.number;
        Renderer::JobResult result;
        QString error;
        if (!single(job, "its chunk was made", &result, &error))
            return failure(error);
        if (result.chunk.isEmpty())
            return failure(QStringLiteral("the plug-in gave no chunk"));
        return ChunkReply{result.chunk}.encode();
    }

    int out;
    QString network;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<ProbeReply> probed;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return Renderer::childMain();

    // The answers get a descriptor of their own; whatever a plug-in prints lands on stderr.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    // Freed memory stays with the process: each render's buffers would otherwise come back as
    // fresh pages, and every page is a fault in the worker and in its children.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    const QString network = isolateNetwork();
    if (!network.isEmpty())
        std::fprintf(stderr,
                     "kel-worker: plug-ins run with network access: no network "
                     "namespace could be made (%s)\n",
                     network.toLocal8Bit().constData());

    Server server(out, network);
    WorkerProtocol reader;
    char buffer[65536];
    for (;;) {
        QCborMap request;
        WorkerProtocol::Status status;
        while ((status = reader.take(request)) == WorkerProtocol::Status::Frame) {
            Request decoded;
            QString error;
            if (!Request::decode(request, &decoded, &error)) {
                if (!server.send(failure(QStringLiteral("bad request: %1").arg(error))))
                    return 1;
                continue;
            }
            if (decoded.op == Op::Quit)
                return 0;
            if (!server.send(server.handle(decoded)))
                return 1;
        }
        if (status == WorkerProtocol::Status::Bad) {
            server.send(failure(QStringLiteral("bad request: %1").arg(reader.error())));
            return 2;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return reader.pending() > 0 ? 2 : 0;
        reader.feed(QByteArray(buffer, n));
    }
}
