#pragma once

// The render worker's engine: one opened plug-in, and jobs (render, probe, verify, make a chunk)
// each run in a child process of its own so that a crash or a hang costs only that job. A child
// is forked from the opened, untouched instance; for a plug-in that runs threads of its own the
// child starts this program anew and opens a fresh instance instead.

#include "renderhost.h"

#include <QCborMap>
#include <QList>
#include <QString>
#include <functional>

class Renderer
{
public:
    enum class Outcome
    {
        Done,
        Crashed,
        Hung,
    };
    using ResultProc = std::function<void(int job, Outcome outcome, const QCborMap& result)>;

    bool open(const QString& path, QString* error);
    bool isOpen() const { return host.isOpen(); }
    QCborMap info() const;
    bool forks() const { return !threaded; }
    const QString& path() const { return pluginPath; }
    RenderHost& instance() { return host; }

    // Runs the jobs, at most `parallel` at a time; each result is reported as it comes.
    void run(const QList<QCborMap>& jobs, int parallel, const ResultProc& onResult);
    // The same jobs one after the other on the opened instance itself, without isolation.
    void runInPlace(const QList<QCborMap>& jobs, const ResultProc& onResult);

    // What one job does to an instance; the same code in a forked and in a started child.
    static QCborMap runJob(RenderHost& host, const QCborMap& job);
    // The body of a started child (kel-worker --child): a job frame on standard input, the
    // plug-in named in it, the result on standard output.
    static int childMain();

    static int defaultParallel();
    // The watchdog's limit in seconds, from the renders seen so far.
    double watchdogSeconds() const;

private:
    struct Child;
    bool startChild(const QCborMap& job, Child& child);

    RenderHost host;
    QString pluginPath;
    bool threaded = false;
    QList<double> durations;
};
