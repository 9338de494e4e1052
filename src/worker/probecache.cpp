#include "probecache.h"

#include <cmath>
#include <utility>

namespace {

// Values between the steps of any switch or choice, and near the ends of the range (where a
// plug-in may snap a value to the end), each parameter given each of them once.
constexpr std::pair<double, double> kPatterns[] = {
    {0.2718, 0.7071}, {0.7071, 0.2718}, {0.0003, 0.9997},
    {0.9997, 0.0003}, {0.0008, 0.9992}, {0.9992, 0.0008},
};

} // namespace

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
        WorkerMessages::ProbeReply learned;
        learned.roundTrip = result.roundTrip;
        learned.reshaped = QList<bool>(result.roundTrip.size(), false);
        // Chunks made from values between the steps and near both ends, each loaded into a
        // fresh instance: what comes back changed is what the plug-in rounds in its chunk.
        if (!result.chunk.isEmpty()) {
            const int count = int(result.roundTrip.size());
            QList<QList<float>> loads;
            for (const auto& [even, odd] : kPatterns) {
                QList<float> drawn(count);
                for (int i = 0; i < count; ++i)
                    drawn[i] = float(i % 2 ? odd : even);
                Renderer::Job make;
                make.kind = WorkerMessages::JobKind::Chunk;
                make.programs = {drawn};
                Renderer::JobResult made;
                if (!single(renderer, make, QStringLiteral("its chunk was made"), &made, error))
                    return false;
                Renderer::Job load;
                load.kind = WorkerMessages::JobKind::Verify;
                load.hasChunk = true;
                load.chunk = made.chunk;
                Renderer::JobResult loaded;
                if (!single(renderer, load, QStringLiteral("its chunk was loaded"), &loaded, error))
                    return false;
                const QList<float> back = loaded.values.value(0);
                for (int i = 0; i < count; ++i)
                    learned.reshaped[i] =
                        learned.reshaped[i] || i >= back.size() ||
                        std::abs(double(back[i]) - double(drawn[i])) > Verdict::kRestoredTolerance;
                loads.append(back);
            }
            // Whatever was set, the same value came back: the chunk does not carry it.
            learned.lost = QList<bool>(count, false);
            for (int i = 0; i < count; ++i) {
                bool same = true;
                for (const QList<float>& back : loads)
                    same = same && i < back.size() &&
                           std::abs(double(back[i]) - double(loads[0].value(i))) <=
                               Verdict::kRestoredTolerance;
                learned.lost[i] = same;
            }
        }
        probed = learned;
    }
    *reply = *probed;
    return true;
}
