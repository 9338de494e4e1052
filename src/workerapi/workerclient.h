#pragma once

// A program's side of kel-worker: finds it, starts it, sends requests and reads the answers
// with time limits. A worker that dies, stalls or talks nonsense is an error for the request at
// hand; the next request starts a new worker and opens the same plug-in again.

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

    struct Reply
    {
        bool ok = false;
        QString error;
        QCborMap body;
    };
    struct Program
    {
        int index = 0;
        QString verdict; // Verdict::name
        QStringList flags;
        double peakDbfs = 0.0;
        double rmsDbfs = 0.0;
        int channels = 0;
        double seconds = 0.0; // the render's own time in its child
        QList<float> signal;  // planar, when asked for
    };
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

    explicit WorkerClient(const QString& program = QString());
    ~WorkerClient();
    WorkerClient(const WorkerClient&) = delete;
    WorkerClient& operator=(const WorkerClient&) = delete;

    // How long the worker may stay silent before a request fails.
    void setTimeout(int milliseconds) { timeoutMs = milliseconds; }
    // Off: the worker renders in its own instance, without children (for comparisons only).
    void setIsolated(bool on) { renderIsolated = on; }
    Reply start();
    Reply open(const QString& pluginPath);
    Reply request(const QCborMap& message, const ProgressProc& progress = {});

    // Renders a preset file's programs, or value lists, and judges each.
    Render renderPreset(const QByteArray& preset, bool audio = false, int parallel = 0,
                        const ProgressProc& progress = {});
    Render renderValues(const QList<QList<float>>& programs, bool audio = false, int parallel = 0,
                        const ProgressProc& progress = {});
    // Loads the bytes into a fresh instance and reads them back; for the chunk kinds, expected
    // holds the values each program's chunk was made from.
    Reply verify(const QByteArray& preset, const QList<QList<float>>& expected = {});
    // Many files in one request, loaded in parallel: per file (`results`) an answer as above.
    Reply verifyMany(const QList<QPair<QByteArray, QList<QList<float>>>>& files);
    Reply probe();
    // A chunk made by a fresh instance from the values (one program, or a bank of them).
    Reply makeChunk(const QList<QList<float>>& programs, bool bank, int number = 1);

    bool isIsolated() const { return isolated; }
    // What the worker wrote on its standard error (plug-ins' prints, the network notice).
    QString errorOutput() const { return QString::fromLocal8Bit(errors); }

    static QCborArray toArray(const QList<float>& values);

private:
    Reply exchange(const QCborMap& message, const ProgressProc& progress);
    Reply readFrame(QCborMap& frame);
    Render render(QCborMap message, int total, const ProgressProc& progress);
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
    std::function<void(const QCborMap&)> onProgressFrame;
};
