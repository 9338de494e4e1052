#include "probecache.h"

#include <cmath>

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
                                      .arg(Renderer::outcomeText(outcome), what);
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
        WorkerMessages::ProbeReply learned{result.roundTrip, QList<bool>(result.roundTrip.size())};
        // The probe's own chunk, loaded into a fresh instance: what changes is rounded there.
        if (!result.chunk.isEmpty() && !result.values.isEmpty()) {
            Renderer::Job load;
            load.kind = WorkerMessages::JobKind::Verify;
            load.hasChunk = true;
            load.chunk = result.chunk;
            Renderer::JobResult loaded;
            if (!single(renderer, load, QStringLiteral("its chunk was loaded"), &loaded, error))
                return false;
            const QList<float> set = result.values.constFirst();
            const QList<float> back = loaded.values.value(0);
            for (int i = 0; i < learned.reshaped.size(); ++i)
                learned.reshaped[i] =
                    i >= set.size() || i >= back.size() ||
                    std::abs(double(back[i]) - double(set[i])) > Verdict::kRestoredTolerance;
        }
        probed = learned;
    }
    *reply = *probed;
    return true;
}
