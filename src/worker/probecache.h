#pragma once

// Which parameters come back as set is the plug-in's own trait: learned once per worker, in a
// child, and kept.

#include "renderer.h"
#include "workermessages.h"

#include <optional>

class ProbeCache
{
public:
    // The probe's answer, or false with the reason when its child did not finish.
    bool get(Renderer& renderer, WorkerMessages::ProbeReply* reply, QString* error);

    // Runs one job in a child; false with the reason when it did not finish.
    static bool single(Renderer& renderer, const Renderer::Job& job, const QString& what,
                       Renderer::JobResult* answer, QString* error);

private:
    std::optional<WorkerMessages::ProbeReply> probed;
};
