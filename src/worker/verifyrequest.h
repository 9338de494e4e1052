#pragma once

// A verify request: each file loaded into a fresh instance as a host loads it and read back,
// then compared with what was written. A parameter that does not come back as set, even when set
// directly, cannot be compared and is left out; one that the plug-in's own chunk rounds is
// compared with what the plug-in makes of the drawn value. A file of which no parameter could be
// compared is not verified.

#include "presetcontent.h"
#include "probecache.h"
#include "renderer.h"
#include "workermessages.h"

class VerifyRequest
{
public:
    // One file to verify: what it should read back as, or why it cannot be verified at all.
    struct Check
    {
        QByteArray bytes;
        PresetContent content;
        QList<QList<float>> expected;
        QString failed;
    };
    // The plug-in's traits the comparison needs.
    struct Traits
    {
        QList<bool> roundTrip;
        QList<bool> reshaped;
        QList<bool> lost;
        QStringList names;
    };
    // The most parameters a failure names.
    static constexpr int kNamedFailures = 5;

    static QCborMap handle(Renderer& renderer, ProbeCache& probe,
                           const WorkerMessages::Request& request);

    static Check checkOf(const WorkerMessages::VerifyFile& file);
    // The comparison of what a child read back (`read`, and for a chunk `reference`) with the
    // check's values.
    static WorkerMessages::VerifyReply readBack(const Check& check, const Traits& traits,
                                                const Renderer::JobResult& result);
};
