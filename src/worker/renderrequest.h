#pragma once

// A render request: the programs of a preset file or of value lists, each rendered in a child,
// judged, compared with the run's kept programs, and reported as it finishes.

#include "keptprograms.h"
#include "renderer.h"
#include "workermessages.h"

#include <QCborMap>
#include <functional>

class RenderRequest
{
public:
    using Send = std::function<bool(const QCborMap&)>;

    // The final answer; progress frames go out through `send` as each program finishes.
    static QCborMap handle(Renderer& renderer, KeptPrograms& kept,
                           const WorkerMessages::Request& request, const Send& send);

    // The jobs of the request, every program of it; false with the reason.
    static bool jobsFor(const WorkerMessages::PluginInfo& plugin,
                        const WorkerMessages::Request& request, QList<Renderer::Job>* jobs,
                        QString* error);

private:
    static WorkerMessages::ProgramReport describe(int index, Verdict::Kind verdict,
                                                  const RenderStats& stats,
                                                  const Renderer::JobResult& result);
};
