// kel-worker: renders, probes and verifies presets through one plug-in, away from the window.
// It speaks the frames of docs/worker-protocol.md on its standard input and output; what the
// plug-ins print goes to its standard error.

#include "presetcontent.h"
#include "renderer.h"
#include "verdict.h"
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

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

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

QByteArray signalBytes(const Renderer::Signal& signal)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "signals travel as little-endian floats");
    const qsizetype channelBytes = signal.frames * qsizetype(sizeof(float));
    QByteArray bytes(channelBytes * signal.channels, Qt::Uninitialized);
    for (int c = 0; c < signal.channels; ++c)
        std::memcpy(bytes.data() + c * channelBytes, signal.channel(c), size_t(channelBytes));
    return bytes;
}

double dbfs(double linear)
{
    return std::max(kDbfsFloor, Verdict::toDbfs(linear));
}

QCborMap failure(const QString& reason)
{
    QCborMap map;
    map[key("ok")] = false;
    map[key("error")] = reason;
    return map;
}

QCborMap success()
{
    QCborMap map;
    map[key("ok")] = true;
    return map;
}

class Server
{
public:
    Server(int out, QString network) : out(out), network(std::move(network)) {}

    bool send(const QCborMap& message)
    {
        return WorkerProtocol::writeAll(out, WorkerProtocol::encode(message));
    }

    QCborMap handle(const QCborMap& request)
    {
        const QString op = request.value(key("op")).toString();
        if (op == key("hello")) {
            QCborMap map = success();
            map[key("version")] = WorkerProtocol::kVersion;
            map[key("network")] = network.isEmpty() ? key("isolated") : key("shared");
            map[key("parallel")] = Renderer::defaultParallel();
            return map;
        }
        if (op == key("open"))
            return open(request.value(key("path")).toString());
        if (!renderer)
            return failure(QStringLiteral("no plug-in is open"));
        if (op == key("info")) {
            QCborMap map = success();
            map[key("info")] = renderer->info();
            return map;
        }
        if (op == key("render"))
            return render(request);
        if (op == key("probe"))
            return probe();
        if (op == key("verify"))
            return verify(request);
        if (op == key("chunk"))
            return chunk(request);
        return failure(QStringLiteral("unknown request \"%1\"").arg(op));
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
        QCborMap map = success();
        map[key("info")] = renderer->info();
        return map;
    }

    // Runs one job in a child; the result, or an empty map with the reason.
    QCborMap single(const QCborMap& job, const char* what, QString* error)
    {
        QCborMap answer;
        renderer->run(
            {job}, 1,
            [&](int, Renderer::Outcome outcome, const QCborMap& result, const Renderer::Signal&) {
                if (outcome == Renderer::Outcome::Done)
                    answer = result;
                else
                    *error =
                        QStringLiteral("the plug-in %1 while %2")
                            .arg(outcome == Renderer::Outcome::Hung ? key("hung") : key("crashed"),
                                 key(what));
            });
        return answer;
    }

    bool jobsFor(const QCborMap& request, QList<QCborMap>& jobs, QString* error)
    {
        QCborMap base;
        base[key("op")] = key("render");
        if (request.contains(key("programs"))) {
            for (const QCborValue& values : request.value(key("programs")).toArray()) {
                QCborMap job = base;
                job[key("values")] = values;
                jobs.append(job);
            }
            return true;
        }
        const PresetContent content =
            PresetContent::parse(request.value(key("preset")).toByteArray());
        if (content.status != PresetContent::Status::Ok) {
            *error = QStringLiteral("the preset cannot be read");
            return false;
        }
        const QByteArray id = renderer->info().value(key("id")).toByteArray();
        if (content.fxId != id) {
            *error = QStringLiteral("the preset is for the plug-in \"%1\", not \"%2\"")
                         .arg(QString::fromLatin1(content.fxId), QString::fromLatin1(id));
            return false;
        }
        for (int i = 0; i < content.numPrograms; ++i) {
            QCborMap job = base;
            if (content.isChunk()) {
                job[key("chunk")] = content.chunk;
                job[key("bank")] = content.isBank();
            } else {
                job[key("values")] = [&] {
                    QCborArray values;
                    for (float v : content.programs[i].values)
                        values.append(double(v));
                    return values;
                }();
            }
            job[key("program")] = content.isBank() ? i : -1;
            jobs.append(job);
        }
        return true;
    }

    // Only the programs asked for, when the request names them (a batch taken up again).
    static void keepOnly(const QCborMap& request, QList<QCborMap>& jobs, QList<int>& indices)
    {
        for (int i = 0; i < jobs.size(); ++i)
            indices.append(i);
        if (!request.contains(key("only")))
            return;
        QList<QCborMap> kept;
        QList<int> keptIndices;
        for (const QCborValue& value : request.value(key("only")).toArray()) {
            const qint64 i = value.toInteger(-1);
            if (i >= 0 && i < jobs.size()) {
                kept.append(jobs[i]);
                keptIndices.append(int(i));
            }
        }
        jobs = kept;
        indices = keptIndices;
    }

    QCborMap render(const QCborMap& request)
    {
        QList<QCborMap> jobs;
        QString error;
        if (!jobsFor(request, jobs, &error))
            return failure(error);
        const int total = int(jobs.size());
        QList<int> indices;
        keepOnly(request, jobs, indices);
        const bool audio = request.value(key("audio")).toBool();
        const qint64 asked = request.value(key("parallel")).toInteger(0);
        const int parallel =
            asked > 0 ? int(std::min<qint64>(asked, 64)) : Renderer::defaultParallel();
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
        QList<QCborMap> results(jobs.size());
        int done = 0;
        auto onResult = [&](int job, Renderer::Outcome outcome, const QCborMap& result,
                            const Renderer::Signal& signal) {
            if (outcome == Renderer::Outcome::Hung)
                verdicts[job] = Verdict::Kind::Hung;
            if (outcome == Renderer::Outcome::Done && !result.contains(key("error"))) {
                RenderStats& s = stats[job];
                s.peak = result.value(key("peak")).toDouble();
                s.rms = result.value(key("rms")).toDouble();
                s.dc = result.value(key("dc")).toDouble();
                s.nonFinite = result.value(key("nonfinite")).toBool();
                s.fingerprint = quint64(result.value(key("fingerprint")).toInteger());
                // Straight from where the render left it, planar, one channel after the other.
                const qint64 channelBytes = signal.frames * qint64(sizeof(float));
                spill.seek(spill.size());
                spilled[job] = {spill.pos(), channelBytes * signal.channels};
                for (int c = 0; c < signal.channels; ++c) {
                    if (spill.write(reinterpret_cast<const char*>(signal.channel(c)),
                                    channelBytes) != channelBytes)
                        spilled[job] = {0, 0};
                }
                verdicts[job] = Verdict::judge(s);
                results[job] = result;
                if (audio)
                    results[job][key("signal")] = signalBytes(signal);
            }
            QCborMap progress;
            progress[key("op")] = key("progress");
            progress[key("index")] = indices[job];
            progress[key("done")] = ++done;
            // The program as judged so far: kept by the client should this worker die.
            progress[key("program")] =
                describe(indices[job], verdicts[job], stats[job], results[job], synth, audio);
            send(progress);
            results[job].remove(key("signal"));
        };
        if (request.value(key("isolated")).toBool(true))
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
        QCborArray programs;
        for (int i = 0; i < jobs.size(); ++i)
            programs.append(describe(indices[i], verdicts[i], stats[i], results[i], synth, false));
        QCborMap map = success();
        map[key("op")] = key("done");
        map[key("count")] = total;
        map[key("programs")] = programs;
        return map;
    }

    static QCborMap describe(int index, Verdict::Kind verdict, const RenderStats& stats,
                             const QCborMap& result, bool synth, bool audio)
    {
        QCborMap program;
        program[key("index")] = index;
        program[key("verdict")] = Verdict::name(verdict);
        if (verdict == Verdict::Kind::Crashed || verdict == Verdict::Kind::Hung)
            return program;
        QCborArray flags;
        for (const QString& flag : Verdict::flagNames(Verdict::flags(stats, synth)))
            flags.append(flag);
        program[key("flags")] = flags;
        program[key("peak_dbfs")] = dbfs(stats.peak);
        program[key("rms_dbfs")] = dbfs(stats.rms);
        program[key("frames")] = result.value(key("frames"));
        program[key("channels")] = result.value(key("channels"));
        program[key("seconds")] = result.value(key("seconds"));
        if (audio)
            program[key("signal")] = result.value(key("signal"));
        return program;
    }

    // Which parameters come back as set is the plug-in's own trait: learned once per worker.
    QCborMap probe()
    {
        if (!probed.isEmpty())
            return probed;
        QCborMap job;
        job[key("op")] = key("probe");
        QString error;
        const QCborMap result = single(job, "its parameters were probed", &error);
        if (result.isEmpty())
            return failure(error);
        QCborMap map = success();
        map[key("roundtrip")] = result.value(key("roundtrip"));
        probed = map;
        return map;
    }

    // One file to verify: what it should read back as, or why it cannot be verified at all.
    struct Check
    {
        QByteArray bytes;
        PresetContent content;
        QList<QList<float>> expected;
        QCborMap failed;
    };

    static Check checkOf(const QCborMap& request)
    {
        Check check;
        check.bytes = request.value(key("preset")).toByteArray();
        check.content = PresetContent::parse(check.bytes);
        if (check.content.status != PresetContent::Status::Ok) {
            check.failed = failure(QStringLiteral("the preset cannot be read"));
            return check;
        }
        if (check.content.isChunk()) {
            for (const QCborValue& values : request.value(key("expected")).toArray()) {
                QList<float> program;
                for (const QCborValue& v : values.toArray())
                    program.append(float(v.toDouble()));
                check.expected.append(program);
            }
            if (check.expected.size() != check.content.numPrograms)
                check.failed =
                    failure(QStringLiteral("the values the chunk was made from are missing"));
        } else {
            for (const PresetContent::Program& program : check.content.programs)
                check.expected.append(program.values);
        }
        return check;
    }

    static QCborMap readBack(const Check& check, const QCborArray& read,
                             const QCborArray& roundTrip)
    {
        const QList<QList<float>>& expected = check.expected;
        QCborArray programs;
        int restoredCount = 0;
        for (int i = 0; i < expected.size(); ++i) {
            const QCborArray back = read.at(i).toArray();
            double maxError = 0.0;
            int worst = -1;
            bool complete = back.size() >= qsizetype(expected[i].size()) || expected[i].isEmpty();
            for (int p = 0; p < expected[i].size() && p < back.size(); ++p) {
                const double error = std::abs(back.at(p).toDouble() - double(expected[i][p]));
                if (roundTrip.at(p).toBool() && error > maxError) {
                    maxError = error;
                    worst = p;
                }
            }
            const bool restored = complete && maxError <= Verdict::kRestoredTolerance;
            restoredCount += restored ? 1 : 0;
            QCborMap program;
            program[key("index")] = i;
            program[key("restored")] = restored;
            program[key("max_error")] = maxError;
            if (worst >= 0)
                program[key("worst_parameter")] = worst;
            programs.append(program);
        }
        QCborMap map = success();
        const bool verified = restoredCount == expected.size();
        map[key("verified")] = verified;
        map[key("programs")] = programs;
        int left = 0;
        for (const QCborValue& kept : roundTrip)
            left += kept.toBool() ? 0 : 1;
        map[key("unchecked_parameters")] = left;
        if (!verified) {
            if (check.content.kind == PresetContent::Kind::BankChunk && expected.size() > 1 &&
                restoredCount <= 1)
                map[key("reason")] =
                    QStringLiteral("the plug-in keeps only its current program in a bank");
            else
                map[key("reason")] = QStringLiteral("%1 of %2 programs do not come back as written")
                                         .arg(expected.size() - restoredCount)
                                         .arg(expected.size());
        }
        return map;
    }

    // One file, or with `files` many, each loaded in a child of its own, in parallel.
    QCborMap verify(const QCborMap& request)
    {
        const bool many = request.contains(key("files"));
        QList<Check> checks;
        if (many) {
            for (const QCborValue& file : request.value(key("files")).toArray())
                checks.append(checkOf(file.toMap()));
        } else {
            checks.append(checkOf(request));
            if (!checks[0].failed.isEmpty())
                return checks[0].failed;
        }

        const QCborMap probed = probe();
        if (!probed.value(key("ok")).toBool())
            return probed;
        const QCborArray roundTrip = probed.value(key("roundtrip")).toArray();
        QList<QCborMap> jobs;
        QList<int> checked;
        for (int i = 0; i < checks.size(); ++i) {
            if (!checks[i].failed.isEmpty())
                continue;
            QCborMap job;
            job[key("op")] = key("verify");
            job[key("preset")] = checks[i].bytes;
            jobs.append(job);
            checked.append(i);
        }
        QList<QCborMap> answers(checks.size());
        for (int i = 0; i < checks.size(); ++i)
            answers[i] = checks[i].failed;
        const qint64 asked = request.value(key("parallel")).toInteger(0);
        const int parallel =
            asked > 0 ? int(std::min<qint64>(asked, 64)) : Renderer::defaultParallel();
        renderer->run(jobs, parallel,
                      [&](int job, Renderer::Outcome outcome, const QCborMap& result,
                          const Renderer::Signal&) {
                          const int i = checked[job];
                          if (outcome == Renderer::Outcome::Done)
                              answers[i] = readBack(
                                  checks[i], result.value(key("values")).toArray(), roundTrip);
                          else
                              answers[i] = failure(
                                  QStringLiteral("the plug-in %1 while the preset was loaded")
                                      .arg(outcome == Renderer::Outcome::Hung ? key("hung")
                                                                              : key("crashed")));
                      });
        if (!many)
            return answers[0];
        QCborArray results;
        for (const QCborMap& answer : answers)
            results.append(answer);
        QCborMap map = success();
        map[key("results")] = results;
        return map;
    }

    QCborMap chunk(const QCborMap& request)
    {
        QCborMap job = request;
        job[key("op")] = key("chunk");
        QString error;
        const QCborMap result = single(job, "its chunk was made", &error);
        if (result.isEmpty())
            return failure(error);
        const QByteArray bytes = result.value(key("chunk")).toByteArray();
        if (bytes.isEmpty())
            return failure(QStringLiteral("the plug-in gave no chunk"));
        QCborMap map = success();
        map[key("chunk")] = bytes;
        return map;
    }

    int out;
    QString network;
    std::unique_ptr<Renderer> renderer;
    QCborMap probed;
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
            if (request.value(key("op")).toString() == key("quit"))
                return 0;
            if (!server.send(server.handle(request)))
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
