#include "probecache.h"

bool ProbeCache::single(Renderer& renderer, const Renderer::Job& job, const QString& what,
                        Renderer::JobResult* answer, QString* error)
{
    bool done = false;
    renderer.run({job}, 1,
                 [&](int, Renderer::Outcome outcome, const Renderer::JobResult& result,
                     const Renderer::Signal&) {
                     done = outcome == Renderer::Outcome::Done;
                     if (done)
                         *answer = result;
                     else
                         *error = QStringLiteral("the plug-in %1 while %2")
                                      .arg(outcome == Renderer::Outcome::Hung
                                               ? QStringLiteral("hung")
                                               : QStringLiteral("crashed"),
                                           what);
                 });
    return done;
}

bool ProbeCache::get(Renderer& renderer, WorkerMessages::ProbeReply* reply, QString* error)
{
    if (!probed) {
        Renderer::Job job;
        job.kind = WorkerMessages::JobKind::Probe;
        Renderer::JobResult result;
        if (!single(renderer, job, QStringLiteral("its parameters were probed"), &result, error))
            return false;
        probed = WorkerMessages::ProbeReply{result.roundTrip};
    }
    *reply = *probed;
    return true;
}
