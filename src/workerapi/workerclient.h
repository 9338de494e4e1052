#pragma once

// A program's side of kel-worker: finds it, starts it, sends requests and reads the answers
// with time limits. A worker that dies, stalls or talks nonsense is an error for the request at
// hand; the next request starts a new worker and opens the same plug-in again.

#include "workermessages.h"
#include "workerprotocol.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

class WorkerClient
{
public:
    static constexpr int kDefaultTimeoutMs = 120000;

    // A request's outcome: ok, or the reason; with `body` the typed answer.
    struct Reply
    {
        bool ok = false;
        QString error;
    };
    template <typename Body> struct Answer
    {
        bool ok = false;
        QString error;
        Body body;
    };
    using Program = WorkerMessages::ProgramReport;
    struct Render
    {
        bool ok = false;
        QString error;
        QList<Program> programs;
        int restarts = 0; // workers started again because one died during the batch
    };
    using ProgressProc = std::function<void(int done, int total)>;

    // The worker named by KEL_WORKER, else kel-worker beside this program, else in
    // ../libexec/olvanteramiskorpelun/ relative to it.
    static QString locate();
    // A reason the worker gave, ready to go on a sentence: it may begin with a capital and end
    // with a full stop; an empty one says so.
    static QString reasonOf(const QString& text);

    explicit WorkerClient(const QString& program = QString());
    ~WorkerClient();
    WorkerClient(const WorkerClient&) = delete;
    WorkerClient& operator=(const WorkerClient&) = delete;

    // How long the worker may stay silent before a request fails.
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }
    // Off: the worker renders in its own instance, without children (for comparisons only).
    void setIsolated(bool on) { renderIsolated = on; }
    // Starts a new run: the worker compares every program it renders with every program judged
    // good since the run began, whichever request rendered it; the next render begins anew.
    void startRun() { newRun = true; }
    Reply start();
    Answer<WorkerMessages::PluginInfo> open(const QString& pluginPath);

    // Renders a preset file's programs, or value lists, and judges each.
    Render renderPreset(const QByteArray& preset, bool audio = false, int parallel = 0,
                        const ProgressProc& progress = {});
    // A synth plays `note`, a MIDI note.
    Render renderValues(const QList<QList<float>>& programs, bool audio = false, int parallel = 0,
                        const ProgressProc& progress = {}, int note = WorkerMessages::kDefaultNote);
    // Loads the bytes into a fresh instance and reads them back; for the chunk kinds, expected
    // holds the values each program's chunk was made from.
    Answer<WorkerMessages::VerifyReply> verify(const QByteArray& preset,
                                               const QList<QList<float>>& expected = {});
    // Many files in one request, loaded in parallel: per file an answer as above.
    Answer<WorkerMessages::VerifyManyReply> verifyMany(const WorkerMessages::VerifyFiles& files);
    Answer<WorkerMessages::ProbeReply> probe();
    // A chunk made by a fresh instance from the values (one program, or a bank of them).
    Answer<QByteArray> makeChunk(const QList<QList<float>>& programs, bool bank, int number = 1);

    // A preset loaded in a fresh instance: per program the values the plug-in then holds.
    Answer<QList<QList<float>>> readValues(const QByteArray& preset);

    bool isIsolated() const { return isolated; }
    // What the worker wrote on its standard error (plug-ins' prints, the network notice).
    QString errorOutput() const { return QString::fromLocal8Bit(errors); }

private:
    // The final answer's map, once it says ok; otherwise the reason.
    Reply exchange(const WorkerMessages::Request& message, QCborMap* answer);
    Reply request(const WorkerMessages::Request& message, QCborMap* answer);
    template <typename Body> Answer<Body> typed(const WorkerMessages::Request& message);
    Reply readFrame(QCborMap& frame);
    Render render(WorkerMessages::Request message, int total, const ProgressProc& progress);
    void stop();
    void collectErrors();

    QString programPath;
    QProcess process;
    WorkerProtocol reader;
    QString openedPath;
    QByteArray errors;
    int timeoutMs = kDefaultTimeoutMs;
    bool running = false;
    bool isolated = false;
    bool renderIsolated = true;
    bool newRun = false;
    std::function<void(const WorkerMessages::Progress&)> onProgressFrame;
};
