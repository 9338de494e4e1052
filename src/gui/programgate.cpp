/*
 * Has the worker render a generation's programs and read a finished preset back, and puts the
 * findings into words. render and verify both begin with open, which keeps the plug-in open in the
 * worker for later calls; each then runs one job on the worker thread and looks at the reply when
 * run comes back. Chunk programs take a longer way: the window's host writes each one as preset
 * bytes before the job starts.
 */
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
    // Only a capital followed by a small letter is lowered: "Cannot load." becomes "cannot load",
    // while "VST error" keeps its capitals.
    if (reason.size() > 1 && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return reason.isEmpty() ? tr("the render worker gave no reason") : reason;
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
    if (listened && candidates > 0)
        lines << tr("%1 candidates were drawn to keep the %2 most different: %3 rejected, %4 "
                    "passed over.")
                     .arg(candidates)
                     .arg(programs.size())
                     .arg(rejected)
                     .arg(passedOver);
    // When all programs sound the same, that sentence takes the place of the count of duplicates.
    if (listened && !allSame.isEmpty())
        lines << allSame + QLatin1Char('.');
    else if (listened && duplicates > 0)
        lines << tr("%1 of %2 programs sound as an earlier one does: kept, never drawn anew.")
                     .arg(duplicates)
                     .arg(programs.size());
    if (verified)
        lines << tr("The file was read back through the plug-in: it loads as written.");
    else if (keptUnverified)
        lines
            << tr("The file does not load back as written (%1): kept as asked.").arg(verification);
    else
        lines << tr("The file was not verified: %1.").arg(verification);
    return lines.join(QLatin1Char('\n'));
}

ProgramGate::ProgramGate(const FxHeaderStruct& fxHeader, KelVstHost* host, WorkerThread& thread)
    : header(fxHeader), chunkHost(host), worker(thread)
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
    // Set only on success, so a failed opening is tried again at the next call.
    opened = true;
    return true;
}

ProgramGate::Outcome ProgramGate::render(const QList<QList<float>>& programs,
                                         const QList<int>& numbers,
                                         QList<WorkerClient::Program>* result, QString* reason)
{
    if (!open(reason))
        return Outcome::Failed;
    // A chunk file's bytes come from the window's host, on this thread: the worker renders them.
    QList<QByteArray> files;
    if (header.chunk) {
        // A number missing from numbers counts as 0, which value() gives past the list's end.
        // Without a host, or when one program cannot be written, the call fails before the render
        // job starts.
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
    // The chunk loop goes on only while this is true, and adds to it program by program; an empty
    // list of chunk programs ends as a successful render.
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
                // Each file is rendered by itself, so the program gets its place in the whole list
                // here: the one from the third file becomes 2.
                program.index = k;
                render.programs.append(program);
                emit worker.progressed(k + 1, total);
            }
        }
        errorOutput = client.errorOutput();
    });
    // Asked before the count is checked: a cancelled loop leaves fewer programs than requested,
    // which would otherwise be told as a failure.
    if (worker.isCancelled())
        return Outcome::Cancelled;
    // Too few programs count as a failure even when render.ok is true, and result is then left
    // untouched.
    if (!render.ok || render.programs.size() != programs.size()) {
        *reason = reasonOf(render.error);
        return Outcome::Failed;
    }
    *result = render.programs;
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
        // A regular preset holds its parameter values in plain form, so the expected ones are sent
        // only for a chunk header.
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
    // Done says only that the read-back took place: a file that differs also ends here, with
    // verified false and a reason. Failed means that there was no verdict at all.
    return Outcome::Done;
}
