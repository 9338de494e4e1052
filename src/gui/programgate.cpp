#include "programgate.h"

#include "fxheader.h"
#include "kelvsthost.h"
#include "presetfile.h"
#include "workerthread.h"

#include <QBuffer>
#include <QCborArray>
#include <QCoreApplication>
#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProgramGate", text);
}

// The worker's reasons begin with a capital and may end with a full stop; they go on a sentence.
QString reasonOf(const QString& text)
{
    QString reason = text.trimmed();
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (reason.size() > 1 && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return reason.isEmpty() ? tr("the render worker gave no reason") : reason;
}

bool isRejected(const WorkerClient::Program& program)
{
    return program.verdict != Verdict::Kind::Ok;
}

} // namespace

QString AuditionReport::summary() const
{
    QStringList lines;
    if (listened)
        lines << tr("%1 of %2 programs were drawn anew; %3 stayed bad.")
                     .arg(redrawn)
                     .arg(programs.size())
                     .arg(stayedBad);
    else
        lines << tr("The programs were not listened to: %1.").arg(notListened);
    if (verified)
        lines << tr("The file was read back through the plug-in: it loads as written.");
    else if (keptUnverified)
        lines
            << tr("The file does not load back as written (%1): kept as asked.").arg(verification);
    else
        lines << tr("The file was not verified: %1.").arg(verification);
    return lines.join(QLatin1Char('\n'));
}

ProgramGate::ProgramGate(const FxHeaderStruct& header, const Recipe& recipe, KelRandom& random,
                         KelVstHost* chunkHost, WorkerThread& worker)
    : header(header), recipe(recipe), random(random), chunkHost(chunkHost), worker(worker)
{
}

bool ProgramGate::open(QString* reason)
{
    if (opened)
        return true;
    WorkerClient::Answer<WorkerMessages::PluginInfo> reply;
    const QString path = header.fx_path;
    worker.run([&](WorkerClient& client) {
        reply = client.open(path);
        errorOutput = client.errorOutput();
    });
    if (!reply.ok) {
        *reason = reasonOf(reply.error);
        return false;
    }
    opened = true;
    return true;
}

ProgramGate::Outcome ProgramGate::render(const QList<QList<float>>& programs,
                                         const QList<int>& numbers,
                                         QList<WorkerClient::Program>* result, QString* reason)
{
    // A chunk file's bytes come from the window's host, on this thread: the worker renders them.
    QList<QByteArray> files;
    if (header.chunk) {
        for (qsizetype k = 0; k < programs.size(); ++k) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            if (!chunkHost || writeProgramChunkValues(&buffer, header, programs.at(k), *chunkHost,
                                                      numbers.value(k)) != PresetWriteResult::Ok) {
                *reason = tr("the plug-in did not return a valid preset chunk");
                return Outcome::Failed;
            }
            files.append(buffer.data());
        }
    }
    WorkerClient::Render render;
    render.ok = true;
    worker.run([&](WorkerClient& client) {
        const int total = int(programs.size());
        if (!header.chunk) {
            render = client.renderValues(
                programs, true, 0, [&](int done, int) { emit worker.progressed(done, total); });
        } else {
            for (int k = 0; k < total && render.ok && !worker.isCancelled(); ++k) {
                const WorkerClient::Render one = client.renderPreset(files.at(k), true);
                if (!one.ok || one.programs.isEmpty()) {
                    render.ok = false;
                    render.error = one.error;
                    break;
                }
                WorkerClient::Program program = one.programs.constFirst();
                program.index = k;
                render.programs.append(program);
                emit worker.progressed(k + 1, total);
            }
        }
        errorOutput = client.errorOutput();
    });
    if (worker.isCancelled())
        return Outcome::Cancelled;
    if (!render.ok || render.programs.size() != programs.size()) {
        *reason = reasonOf(render.error);
        return Outcome::Failed;
    }
    *result = render.programs;
    return Outcome::Done;
}

ProgramGate::Outcome ProgramGate::listen(QList<QList<float>>& programs, const QList<int>& numbers,
                                         AuditionReport& report, QString* reason)
{
    if (!open(reason))
        return Outcome::Failed;
    report.programs.resize(programs.size());
    QList<int> pending;
    for (int k = 0; k < programs.size(); ++k)
        pending.append(k);
    while (!pending.isEmpty()) {
        QList<QList<float>> values;
        QList<int> pendingNumbers;
        for (int k : pending) {
            values.append(programs.at(k));
            pendingNumbers.append(numbers.value(k));
        }
        QList<WorkerClient::Program> renders;
        if (const Outcome outcome = render(values, pendingNumbers, &renders, reason);
            outcome != Outcome::Done)
            return outcome;
        QList<int> again;
        for (qsizetype n = 0; n < pending.size(); ++n) {
            AuditionEntry& entry = report.programs[pending.at(n)];
            entry.render = renders.at(n);
            entry.render.index = pending.at(n);
            entry.judged = true;
            if (isRejected(entry.render) && entry.draws <= kMaxRedraws) {
                if (entry.draws == 1)
                    ++report.redrawn;
                ++entry.draws;
                programs[pending.at(n)] = drawProgram(header, recipe, random);
                again.append(pending.at(n));
            }
        }
        pending = again;
    }
    report.stayedBad =
        int(std::count_if(report.programs.cbegin(), report.programs.cend(),
                          [](const AuditionEntry& e) { return isRejected(e.render); }));
    report.listened = true;
    return Outcome::Done;
}

ProgramGate::Outcome ProgramGate::verify(const QByteArray& preset,
                                         const QList<QList<float>>& expected, bool* verified,
                                         QString* reason)
{
    *verified = false;
    if (!open(reason))
        return Outcome::Failed;
    WorkerClient::Answer<WorkerMessages::VerifyReply> reply;
    worker.run([&](WorkerClient& client) {
        reply = client.verify(preset, header.chunk ? expected : QList<QList<float>>());
        errorOutput = client.errorOutput();
    });
    if (!reply.ok) {
        *reason = reasonOf(reply.error);
        return Outcome::Failed;
    }
    *verified = reply.body.verified;
    if (!*verified)
        *reason = reasonOf(reply.body.reason);
    return Outcome::Done;
}
