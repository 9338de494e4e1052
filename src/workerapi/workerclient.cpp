/*
 * Drives a worker process over its standard input and output, blocking the caller until an answer,
 * a failure or a timeout. Public calls build a request, make sure a worker is running, and pass
 * through one exchange that writes the frame and reads replies until the final one. The running
 * flag carries the main distinction: it stays set when the worker merely refuses, and is cleared
 * when the process is killed or stopped. The remembered plug-in path lets a replacement worker be
 * brought to the same state, which batch rendering uses to continue after a loss.
 */
#include "workerclient.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstring>
#include <utility>

namespace {

using namespace WorkerMessages;

constexpr int kStartMs = 10000;
constexpr int kQuitMs = 2000;
constexpr qsizetype kMaxErrorText = 65536;
const QString kWorkerName = QStringLiteral("kel-worker");

QString executableDir()
{
    // Qt can give the directory only while an application object exists. Without one, the Linux
    // link to the running executable is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

Request requestOf(Op op)
{
    Request request;
    request.op = op;
    return request;
}

} // namespace

// For example, "Cannot load it." becomes "cannot load it", while "MIDI is missing" keeps its
// capital because the second letter is not lower case. Only one full stop is removed.
QString WorkerClient::reasonOf(const QString& text)
{
    QString reason = text.trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.size() > 1 && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return reason.isEmpty() ? QStringLiteral("the render worker gave no reason") : reason;
}

QString WorkerClient::locate()
{
    const QString fromEnvironment = qEnvironmentVariable("KEL_WORKER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDir dir(executableDir());
    const QString beside = dir.filePath(kWorkerName);
    if (QFileInfo(beside).isExecutable())
        return beside;
    // This last candidate is returned without a check, so a missing worker shows up as a start
    // error. From /usr/bin it gives /usr/libexec/olvanteramiskorpelun/kel-worker.
    return QDir::cleanPath(
        dir.filePath(QStringLiteral("../libexec/olvanteramiskorpelun/") + kWorkerName));
}

WorkerClient::WorkerClient(const QString& program)
    : programPath(program.isEmpty() ? locate() : program)
{
    process.setProgram(programPath);
}

WorkerClient::~WorkerClient()
{
    stop();
}

// Keeps only the newest part of the worker's error text: at 70000 bytes the first 4464 are
// dropped. The text is kept across restarts.
void WorkerClient::collectErrors()
{
    if (!process.isOpen())
        return;
    errors.append(process.readAllStandardError());
    if (errors.size() > kMaxErrorText)
        errors.remove(0, errors.size() - kMaxErrorText);
}

// Asks the worker to quit and closes its input, either of which ends its loop, then kills it if it
// has not exited within two seconds. The remembered plug-in path is left alone, so callers that
// want no reopening must clear it.
void WorkerClient::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.write(WorkerProtocol::encode(requestOf(Op::Quit).encode()));
        process.closeWriteChannel();
        if (!process.waitForFinished(kQuitMs)) {
            process.kill();
            process.waitForFinished(kQuitMs);
        }
    }
    collectErrors();
    running = false;
    reader = WorkerProtocol();
}

WorkerClient::Reply WorkerClient::start()
{
    if (running)
        return {true, QString()};
    // A worker that died may have left half a frame behind, which would corrupt the first answer
    // of the new one.
    reader = WorkerProtocol();
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartMs)) {
        Reply reply;
        reply.error = QStringLiteral("The render worker %1 cannot be started: %2")
                          .arg(programPath, process.errorString());
        return reply;
    }
    // Set before the hello because a failed exchange clears it again. Setting it afterwards would
    // mark a killed worker as running.
    running = true;
    Request hello = requestOf(Op::Hello);
    hello.version = WorkerProtocol::kVersion;
    const int saved = timeoutMs;
    // The greeting gets at most ten seconds: the default of 120000 ms becomes 10000, while a
    // timeout of 3000 stays. The exchange reads this member, so it is changed for the one call and
    // then restored.
    timeoutMs = std::min(timeoutMs, kStartMs);
    QCborMap answer;
    Reply reply = exchange(hello, &answer);
    timeoutMs = saved;
    HelloReply said;
    if (reply.ok && HelloReply::decode(answer, &said, &reply.error))
        isolated = said.isolated;
    // A replacement worker starts with no plug-in, so the last one that opened is opened again
    // before the caller's request goes out.
    if (reply.ok && !openedPath.isEmpty()) {
        Request open = requestOf(Op::Open);
        open.path = openedPath;
        reply = exchange(open, &answer);
    }
    return reply;
}

WorkerClient::Answer<PluginInfo> WorkerClient::open(const QString& pluginPath)
{
    // One plug-in per worker: a new plug-in gets a new worker.
    stop();
    // Must come before start, which would otherwise open the old plug-in in the new worker, and a
    // worker refuses a second open.
    openedPath.clear();
    Answer<PluginInfo> result;
    const Reply started = start();
    if (!started.ok) {
        result.error = started.error;
        return result;
    }
    Request message = requestOf(Op::Open);
    message.path = pluginPath;
    QCborMap answer;
    const Reply reply = exchange(message, &answer);
    result.error = reply.error;
    InfoReply opened;
    result.ok = reply.ok && InfoReply::decode(answer, &opened, &result.error);
    result.body = opened.info;
    // Only a path that opened is remembered, so later restarts do not retry one that failed.
    if (result.ok)
        openedPath = pluginPath;
    return result;
}

WorkerClient::Reply WorkerClient::request(const Request& message, QCborMap* answer)
{
    Reply reply = start();
    if (!reply.ok)
        return reply;
    return exchange(message, answer);
}

// Body must offer a static decode that fills the value and the error. A refusal and an undecodable
// answer both end as not ok, with the reason in error.
template <typename Body> WorkerClient::Answer<Body> WorkerClient::typed(const Request& message)
{
    Answer<Body> result;
    QCborMap answer;
    const Reply reply = request(message, &answer);
    result.error = reply.error;
    result.ok = reply.ok && Body::decode(answer, &result.body, &result.error);
    return result;
}

// Returns the next frame of any kind. The time limit starts anew with each call, so a long batch
// may run past it as long as progress frames keep coming.
WorkerClient::Reply WorkerClient::readFrame(QCborMap& frame)
{
    Reply reply;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        switch (reader.take(frame)) {
        case WorkerProtocol::Status::Frame:
            reply.ok = true;
            return reply;
        case WorkerProtocol::Status::Bad:
            reply.error =
                QStringLiteral("The render worker answered wrongly: %1").arg(reader.error());
            return reply;
        case WorkerProtocol::Status::NeedMore:
            break;
        }
        collectErrors();
        // Output that has already arrived is read before the process state is checked, so an
        // answer written just before the worker exited is not lost.
        if (process.bytesAvailable() > 0) {
            reader.feed(process.readAllStandardOutput());
            continue;
        }
        if (process.state() == QProcess::NotRunning) {
            reply.error =
                reader.pending() > 0
                    ? QStringLiteral("The render worker stopped in the middle of an answer.")
                    : QStringLiteral("The render worker stopped without answering.");
            return reply;
        }
        if (deadline.hasExpired()) {
            reply.error = QStringLiteral("The render worker did not answer within %1 s.")
                              .arg(timeoutMs / 1000.0);
            return reply;
        }
        // The remaining time may have reached zero since the check above, so the wait is at least
        // 1 ms. Its result is not needed, as the loop looks at the data, the process and the
        // deadline again.
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

// There are two ways to fail. A missing, broken or late answer kills the worker and clears
// running, while a well-formed refusal only returns its reason and leaves the worker usable. The
// caller's map is written in the second case and on success, not when the worker is killed.
WorkerClient::Reply WorkerClient::exchange(const Request& message, QCborMap* answer)
{
    process.write(WorkerProtocol::encode(message.encode()));
    for (;;) {
        QCborMap frame;
        Reply reply = readFrame(frame);
        if (reply.ok && Progress::isProgress(frame)) {
            Progress progress;
            if (Progress::decode(frame, &progress, &reply.error)) {
                if (onProgressFrame)
                    onProgressFrame(progress);
                continue;
            }
            reply.ok = false;
            reply.error = QStringLiteral("The render worker answered wrongly: %1").arg(reply.error);
        }
        if (!reply.ok) {
            // Whatever state the worker is in, it is not trusted again.
            process.kill();
            process.waitForFinished(kQuitMs);
            collectErrors();
            running = false;
            return reply;
        }
        reply.ok = isOk(frame);
        reply.error = errorOf(frame);
        *answer = frame;
        return reply;
    }
}

// Repeats the request until each program is finished or given up. Every pass that loses a worker
// marks at least one more program as finished, so the loop ends.
WorkerClient::Render WorkerClient::render(Request message, int total, const ProgressProc& progress)
{
    Render result;
    QList<Program> programs(total);
    QList<bool> finished(total, false);
    // Indexes are set up front so that a program for which no report arrives still carries its own
    // place in the result.
    for (int i = 0; i < total; ++i)
        programs[i].index = i;
    // Stores one report by its index and ignores indexes out of range. The signal is taken from
    // progress frames only: the final report replaces the other fields but keeps the signal
    // already stored, which is why it is copied out before the assignment.
    auto take = [&](const Program& program, bool final) {
        if (program.index < 0 || program.index >= total)
            return;
        Program& kept = programs[program.index];
        QList<float> signal = final ? kept.signal : program.signal;
        kept = program;
        kept.signal = signal;
        finished[program.index] = true;
    };

    int done = 0;
    // The request to start a new run is used up here, so it reaches the worker with one render and
    // not with the following ones.
    message.newRun = std::exchange(newRun, false);
    for (;;) {
        message.hasOnly = true;
        message.only.clear();
        for (int i = 0; i < total; ++i) {
            if (!finished[i])
                message.only.append(i);
        }
        // Nothing is left to ask for, either because the last open program was given up or because
        // the total is zero.
        if (message.only.isEmpty())
            break;
        message.isolated = renderIsolated;
        Reply reply = start();
        QCborMap answer;
        if (reply.ok) {
            onProgressFrame = [&](const Progress& frame) {
                take(frame.program, false);
                if (progress)
                    progress(++done, total);
            };
            reply = exchange(message, &answer);
            // The callback refers to local variables of this call, so it must not outlive the
            // exchange.
            onProgressFrame = nullptr;
        }
        RenderReply rendered;
        if (reply.ok && !RenderReply::decode(answer, &rendered, &reply.error))
            reply.ok = false;
        if (reply.ok) {
            for (const Program& program : rendered.programs)
                take(program, true);
            break;
        }
        // A refusal ends the batch; a worker that went down costs the first program it had not
        // finished (reported crashed), and a new worker goes on with the rest.
        if (running || openedPath.isEmpty()) {
            // A worker still running has given a refusal, which a restart would not change, and
            // without a remembered path a new worker would have no plug-in. The programs gathered
            // so far are not returned.
            result.error = reply.error;
            return result;
        }
        // With four programs of which 0 and 1 were reported, program 2 is given up and the next
        // pass asks only for 3.
        const int lost = int(std::find(finished.begin(), finished.end(), false) - finished.begin());
        // Each program was reported before the worker went down and only the closing answer is
        // missing, so the stored reports stand.
        if (lost == total)
            break;
        finished[lost] = true;
        if (progress)
            progress(++done, total);
        ++result.restarts;
        // Whatever the lost worker kept, the new one starts a run of its own.
        message.newRun = false;
    }
    result.ok = true;
    result.programs = programs;
    return result;
}

WorkerClient::Render WorkerClient::renderPreset(const QByteArray& preset, bool audio, int parallel,
                                                const ProgressProc& progress)
{
    Request message = requestOf(Op::Render);
    message.fromPreset = true;
    message.preset = preset;
    message.audio = audio;
    message.parallel = parallel;
    // The program count is the worker's to read; ask for none of them, then map the answer.
    Request count = message;
    // This goes through request and not render, so a pending new run is not used up by the count.
    count.hasOnly = true;
    QCborMap answer;
    const Reply empty = request(count, &answer);
    RenderReply counted;
    QString error = empty.error;
    if (!empty.ok || !RenderReply::decode(answer, &counted, &error))
        return Render{false, error, {}, 0};
    return render(message, counted.count, progress);
}

WorkerClient::Render WorkerClient::renderValues(const QList<QList<float>>& programs, bool audio,
                                                int parallel, const ProgressProc& progress,
                                                int note)
{
    Request message = requestOf(Op::Render);
    message.note = note;
    message.programs = programs;
    message.audio = audio;
    message.parallel = parallel;
    return render(message, int(programs.size()), progress);
}

WorkerClient::Answer<VerifyReply> WorkerClient::verify(const QByteArray& preset,
                                                       const QList<QList<float>>& expected)
{
    Request message = requestOf(Op::Verify);
    // One file is still sent as a list. The many flag stays unset here, and the answer is decoded
    // as a single reply.
    message.files = {VerifyFile{preset, expected}};
    return typed<VerifyReply>(message);
}

WorkerClient::Answer<VerifyManyReply> WorkerClient::verifyMany(const VerifyFiles& files)
{
    Request message = requestOf(Op::Verify);
    // Set even for a list of one file, because the answer is decoded as a list of replies.
    message.many = true;
    message.files = files;
    return typed<VerifyManyReply>(message);
}

WorkerClient::Answer<ProbeReply> WorkerClient::probe()
{
    return typed<ProbeReply>(requestOf(Op::Probe));
}

WorkerClient::Answer<QByteArray> WorkerClient::makeChunk(const QList<QList<float>>& programs,
                                                         bool bank, int number)
{
    Request message = requestOf(Op::Chunk);
    message.programs = programs;
    message.bank = bank;
    message.number = number;
    const Answer<ChunkReply> made = typed<ChunkReply>(message);
    // Unwraps the reply so callers get plain bytes. On failure ok and error pass through
    // unchanged.
    return {made.ok, made.error, made.body.chunk};
}

WorkerClient::Answer<QList<QList<float>>> WorkerClient::readValues(const QByteArray& preset)
{
    Request message = requestOf(Op::Read);
    message.preset = preset;
    // The values come back in the worker's order, one list per program, with no comparison made.
    const Answer<ValuesReply> read = typed<ValuesReply>(message);
    return {read.ok, read.error, read.body.programs};
}
