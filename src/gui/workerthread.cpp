/*
 * Jobs are posted to context, an object living in the thread, so they run there one after another
 * in the order posted. The client is made, used and destroyed in that thread alone and needs no
 * lock.
 */
#include "workerthread.h"

#include "workerclient.h"

#include <QEventLoop>

WorkerThread::WorkerThread(QObject* parent) : QObject(parent), context(new QObject)
{
    context->moveToThread(&thread);
    connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    thread.start();
}

// The client's process belongs to the thread: it is stopped there, before the thread ends.
WorkerThread::~WorkerThread()
{
    // Waits behind jobs already queued; the event loop must still be running, so quit() comes
    // after.
    QMetaObject::invokeMethod(
        context, [this] { client.reset(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

void WorkerThread::run(const std::function<void(WorkerClient&)>& job)
{
    QEventLoop loop;
    QMetaObject::invokeMethod(context, [this, &job, &loop] {
        if (!client)
            client = std::make_unique<WorkerClient>();
        job(*client);
        // Queued to the caller's thread, so a job that ends before exec() starts still ends the
        // loop. The references to job and loop hold because run() waits here.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
}

void WorkerThread::start(std::function<void(WorkerClient&)> job)
{
    // Cleared before the job is posted, so an earlier cancel() does not stop it.
    cancelled = false;
    QMetaObject::invokeMethod(context, [this, work = std::move(job)] {
        if (!client)
            client = std::make_unique<WorkerClient>();
        work(*client);
        emit jobEnded();
    });
}
