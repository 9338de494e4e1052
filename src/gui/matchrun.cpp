/*
 * Runs a sound search on a worker thread and reports it to the thread this object lives in.
 * start() hands search() to the worker; it opens the plug-in, then steps the search one generation
 * at a time, rendering the programs through the client. Each generation ends in a queued
 * progressed(), and each way out of search() ends in one queued ended(). stop() only sets the
 * cancellation that the loop looks at before its next generation.
 */
#include "matchrun.h"

#include "matchrenders.h"
#include "workerthread.h"

#include <QHash>
#include <limits>

MatchRun::MatchRun(QObject* parent) : QObject(parent), worker(new WorkerThread)
{
    qRegisterMetaType<MatchRun::Progress>();
}

// The worker thread waits for the search, which stops at the next generation; this object stays
// whole meanwhile, and what the search posted to it is dropped with it.
MatchRun::~MatchRun()
{
    worker->cancel();
    delete worker;
}

void MatchRun::start(const Setup& setup)
{
    if (running)
        return;
    // Set before the worker starts and cleared only when the queued end arrives, so a second
    // start() in between does nothing.
    running = true;
    // The setup is captured by value, because the search goes on after start() has returned.
    worker->start([this, setup](WorkerClient& client) { search(client, setup); });
}

void MatchRun::stop()
{
    worker->cancel();
}

// On the worker's thread: everything the window sees goes through queued calls.
void MatchRun::search(WorkerClient& client, const Setup& setup)
{
    const auto finish = [this](Outcome outcome, const QString& reason) {
        QMetaObject::invokeMethod(
            this,
            [this, outcome, reason] {
                // Runs in this object's thread, as start() does, so the flag needs no lock.
                running = false;
                emit ended(outcome, reason);
            },
            Qt::QueuedConnection);
    };
    const WorkerClient::Answer<WorkerMessages::PluginInfo> opened = client.open(setup.pluginPath);
    if (!opened.ok)
        return finish(Outcome::Failed, WorkerClient::reasonOf(opened.error));
    MatchSearch search(setup.recipe, QList<bool>(), setup.target, setup.settings);
    if (search.freeRows() == 0)
        return finish(Outcome::Failed, tr("the table leaves no row free to search"));

    QString failure;
    // The sounds of the programs that may still be among the best; the others are let go.
    QHash<int, WorkerClient::Program> sounds;
    std::size_t told = 0;
    while (!search.done()) {
        if (worker->isCancelled()) {
            search.stop();
            break;
        }
        Progress progress;
        search.step([&](const QList<QList<float>>& programs) {
            // Render numbers start at 1: with 40 renders spent, this generation's programs are
            // numbered from 41.
            const int first = search.renders() + 1;
            const WorkerClient::Render render =
                client.renderValues(programs, true, 0, {}, setup.note);
            if (!render.ok) {
                failure = WorkerClient::reasonOf(render.error);
                // The step still gets one result per program, all empty; the failure text then
                // ends the loop below.
                return std::vector<std::optional<MatchSearch::Rendered>>(size_t(programs.size()));
            }
            for (qsizetype i = 0; i < render.programs.size(); ++i) {
                Rendered shown;
                shown.render = first + int(i);
                shown.report = render.programs.at(i);
                sounds.insert(shown.render, shown.report);
                // The map needs no audio, so only the copy in sounds keeps the signal.
                shown.report.signal.clear();
                progress.latest.append(shown);
            }
            return MatchRenders::of(render.programs, programs.size());
        });
        if (!failure.isEmpty()) {
            search.stop();
            break;
        }
        const std::vector<double>& curve = search.curve();
        const std::vector<double>& distances = search.lastDistances();
        for (qsizetype i = 0; i < progress.latest.size(); ++i)
            progress.latest[i].distance = size_t(i) < distances.size()
                                              ? distances[size_t(i)]
                                              : std::numeric_limits<double>::infinity();
        // Rebuilt from the current best, so memory holds their sounds and not those of every
        // render. A program that stays among the best is found in sounds from the generation
        // before.
        QHash<int, WorkerClient::Program> kept;
        for (const MatchSearch::Kept& k : search.best()) {
            progress.best.append({k.values, k.distance, k.render, sounds.value(k.render)});
            kept.insert(k.render, sounds.value(k.render));
        }
        sounds.swap(kept);
        progress.renders = search.renders();
        progress.budget = setup.settings.budget;
        progress.freeRows = search.freeRows();
        // Only the new part of the curve is sent: with 40 values told and 60 present, those at 40
        // to 59.
        progress.curve.assign(curve.begin() + std::ptrdiff_t(told), curve.end());
        told = curve.size();
        QMetaObject::invokeMethod(
            this, [this, progress] { emit progressed(progress); }, Qt::QueuedConnection);
    }
    if (!failure.isEmpty())
        finish(Outcome::Failed, failure);
    else
        finish(worker->isCancelled() ? Outcome::Stopped : Outcome::Done, QString());
}
