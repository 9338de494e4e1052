#include "workerclient.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstring>

namespace {

constexpr int kStartMs = 10000;
constexpr int kQuitMs = 2000;
constexpr qsizetype kMaxErrorText = 65536;
const char* const kWorkerName = "kel-worker";

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QList<float> toFloats(const QByteArray& bytes)
{
    QList<float> values(bytes.size() / qsizetype(sizeof(float)));
    // An empty list has no storage to copy into, and memcpy must not see a null pointer.
    if (!values.isEmpty())
        std::memcpy(values.data(), bytes.constData(), size_t(values.size()) * sizeof(float));
    return values;
}

QCborArray programsArray(const QList<QList<float>>& programs)
{
    QCborArray array;
    for (const QList<float>& values : programs)
        array.append(WorkerClient::toArray(values));
    return array;
}

} // namespace

QString WorkerClient::locate()
{
    const QString fromEnvironment = qEnvironmentVariable("KEL_WORKER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QDir dir(executableDir());
    const QString beside = dir.filePath(key(kWorkerName));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(
        dir.filePath(QStringLiteral("../libexec/olvanteramiskorpelun/") + key(kWorkerName)));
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

QCborArray WorkerClient::toArray(const QList<float>& values)
{
    QCborArray array;
    for (float value : values)
        array.append(double(value));
    return array;
}

void WorkerClient::collectErrors()
{
    if (!process.isOpen())
        return;
    errors.append(process.readAllStandardError());
    if (errors.size() > kMaxErrorText)
        errors.remove(0, errors.size() - kMaxErrorText);
}

void WorkerClient::stop()
{
    if (process.state() != QProcess::NotRunning) {
        QCborMap quit;
        quit[key("op")] = key("quit");
        process.write(WorkerProtocol::encode(quit));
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
        return {true, QString(), QCborMap()};
    reader = WorkerProtocol();
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartMs)) {
        Reply reply;
        reply.error = QStringLiteral("The render worker %1 cannot be started: %2")
                          .arg(programPath, process.errorString());
        return reply;
    }
    running = true;
    QCborMap hello;
    hello[key("op")] = key("hello");
    hello[key("version")] = WorkerProtocol::kVersion;
    const int saved = timeoutMs;
    timeoutMs = std::min(timeoutMs, kStartMs);
    Reply reply = exchange(hello, {});
    timeoutMs = saved;
    if (reply.ok)
        isolated = reply.body.value(key("network")).toString() == key("isolated");
    if (reply.ok && !openedPath.isEmpty()) {
        QCborMap open;
        open[key("op")] = key("open");
        open[key("path")] = openedPath;
        reply = exchange(open, {});
    }
    return reply;
}

WorkerClient::Reply WorkerClient::open(const QString& pluginPath)
{
    // One plug-in per worker: a new plug-in gets a new worker.
    stop();
    openedPath.clear();
    Reply reply = start();
    if (!reply.ok)
        return reply;
    QCborMap message;
    message[key("op")] = key("open");
    message[key("path")] = pluginPath;
    reply = exchange(message, {});
    if (reply.ok)
        openedPath = pluginPath;
    return reply;
}

WorkerClient::Reply WorkerClient::request(const QCborMap& message, const ProgressProc& progress)
{
    Reply reply = start();
    if (!reply.ok)
        return reply;
    return exchange(message, progress);
}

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
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
}

WorkerClient::Reply WorkerClient::exchange(const QCborMap& message, const ProgressProc& progress)
{
    process.write(WorkerProtocol::encode(message));
    for (;;) {
        QCborMap frame;
        Reply reply = readFrame(frame);
        if (!reply.ok) {
            // Whatever state the worker is in, it is not trusted again.
            process.kill();
            process.waitForFinished(kQuitMs);
            collectErrors();
            running = false;
            return reply;
        }
        if (frame.value(key("op")).toString() == key("progress")) {
            if (onProgressFrame)
                onProgressFrame(frame);
            if (progress)
                progress(int(frame.value(key("done")).toInteger()), -1);
            continue;
        }
        reply.ok = frame.value(key("ok")).toBool();
        reply.error = frame.value(key("error")).toString();
        reply.body = frame;
        return reply;
    }
}

WorkerClient::Render WorkerClient::render(QCborMap message, int total, const ProgressProc& progress)
{
    Render result;
    QList<Program> programs(total);
    QList<bool> finished(total, false);
    for (int i = 0; i < total; ++i) {
        programs[i].index = i;
        programs[i].verdict = key("crashed");
    }
    auto take = [&](const QCborMap& map, bool final) {
        const int index = int(map.value(key("index")).toInteger(-1));
        if (index < 0 || index >= total)
            return;
        Program& program = programs[index];
        program.verdict = map.value(key("verdict")).toString();
        program.flags.clear();
        for (const QCborValue& flag : map.value(key("flags")).toArray())
            program.flags.append(flag.toString());
        program.peakDbfs = map.value(key("peak_dbfs")).toDouble();
        program.rmsDbfs = map.value(key("rms_dbfs")).toDouble();
        program.channels = int(map.value(key("channels")).toInteger());
        program.seconds = map.value(key("seconds")).toDouble();
        if (!final)
            program.signal = toFloats(map.value(key("signal")).toByteArray());
        finished[index] = true;
    };

    int done = 0;
    for (;;) {
        QCborArray only;
        for (int i = 0; i < total; ++i) {
            if (!finished[i])
                only.append(i);
        }
        if (only.isEmpty())
            break;
        message[key("only")] = only;
        message[key("isolated")] = renderIsolated;
        Reply reply = start();
        if (reply.ok) {
            onProgressFrame = [&](const QCborMap& frame) {
                take(frame.value(key("program")).toMap(), false);
                if (progress)
                    progress(++done, total);
            };
            reply = exchange(message, {});
            onProgressFrame = nullptr;
        }
        if (reply.ok) {
            for (const QCborValue& value : reply.body.value(key("programs")).toArray())
                take(value.toMap(), true);
            break;
        }
        // A refusal ends the batch; a worker that went down costs the first program it had not
        // finished (reported crashed), and a new worker goes on with the rest.
        if (running || openedPath.isEmpty()) {
            result.error = reply.error;
            return result;
        }
        const int lost = int(std::find(finished.begin(), finished.end(), false) - finished.begin());
        if (lost == total)
            break;
        finished[lost] = true;
        if (progress)
            progress(++done, total);
        ++result.restarts;
    }
    result.ok = true;
    result.programs = programs;
    return result;
}

WorkerClient::Render WorkerClient::renderPreset(const QByteArray& preset, bool audio, int parallel,
                                                const ProgressProc& progress)
{
    QCborMap message;
    message[key("op")] = key("render");
    message[key("preset")] = preset;
    message[key("audio")] = audio;
    message[key("parallel")] = parallel;
    // The program count is the worker's to read; ask for them all, then map the answer.
    Reply probeCount = start();
    if (!probeCount.ok)
        return Render{false, probeCount.error, {}, 0};
    QCborMap count = message;
    count[key("only")] = QCborArray();
    const Reply empty = exchange(count, {});
    if (!empty.ok)
        return Render{false, empty.error, {}, 0};
    return render(message, int(empty.body.value(key("count")).toInteger()), progress);
}

WorkerClient::Render WorkerClient::renderValues(const QList<QList<float>>& programs, bool audio,
                                                int parallel, const ProgressProc& progress)
{
    QCborMap message;
    message[key("op")] = key("render");
    message[key("programs")] = programsArray(programs);
    message[key("audio")] = audio;
    message[key("parallel")] = parallel;
    return render(message, int(programs.size()), progress);
}

WorkerClient::Reply WorkerClient::verify(const QByteArray& preset,
                                         const QList<QList<float>>& expected)
{
    QCborMap message;
    message[key("op")] = key("verify");
    message[key("preset")] = preset;
    if (!expected.isEmpty())
        message[key("expected")] = programsArray(expected);
    return request(message);
}

WorkerClient::Reply
WorkerClient::verifyMany(const QList<QPair<QByteArray, QList<QList<float>>>>& files)
{
    QCborArray list;
    for (const auto& [preset, expected] : files) {
        QCborMap file;
        file[key("preset")] = preset;
        if (!expected.isEmpty())
            file[key("expected")] = programsArray(expected);
        list.append(file);
    }
    QCborMap message;
    message[key("op")] = key("verify");
    message[key("files")] = list;
    return request(message);
}

WorkerClient::Reply WorkerClient::probe()
{
    QCborMap message;
    message[key("op")] = key("probe");
    return request(message);
}

WorkerClient::Reply WorkerClient::makeChunk(const QList<QList<float>>& programs, bool bank,
                                            int number)
{
    QCborMap message;
    message[key("op")] = key("chunk");
    message[key("programs")] = programsArray(programs);
    message[key("bank")] = bank;
    message[key("number")] = number;
    return request(message);
}
