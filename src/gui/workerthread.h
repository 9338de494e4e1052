#pragma once

// The window's hold on kel-worker: one WorkerClient that lives on a thread of its own, so that
// its synchronous requests (renders of seconds, a hung plug-in's watchdog) never stall the
// window. A job runs there while the caller's events go on; the caller waits for it to end.

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class WorkerClient;

class WorkerThread : public QObject
{
    Q_OBJECT
public:
    explicit WorkerThread(QObject* parent = nullptr);
    ~WorkerThread() override;

    // Runs job on the thread with its client (started on the first job) and returns once the job
    // has ended; events are delivered meanwhile. A job reports progress through progressed().
    void run(const std::function<void(WorkerClient&)>& job);
    // Starts job on the thread and returns at once; jobEnded() follows its end. For work of
    // minutes (a sound search) that reports through queued calls of its own. Destroying the
    // thread waits for the job: ask it to stop first (cancel()).
    void start(std::function<void(WorkerClient&)> job);

    // Asked from the window; a job looks at it between its requests.
    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled; }

signals:
    void progressed(int done, int total);
    void jobEnded();

private:
    QThread thread;
    QObject* context;
    std::unique_ptr<WorkerClient> client;
    std::atomic<bool> cancelled{false};
};
