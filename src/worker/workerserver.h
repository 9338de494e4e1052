#pragma once

// The worker's side of the protocol: reads request frames from its input, answers each on its
// output, one plug-in per worker. It stops at the end of its input (its parent is gone), at
// `quit`, or at a frame it cannot read.

#include "keptprograms.h"
#include "probecache.h"
#include "renderer.h"
#include "workermessages.h"

#include <QCborMap>
#include <memory>

class WorkerServer
{
public:
    // `networkReason`: empty when plug-ins run without network, else why they do not.
    WorkerServer(int answers, QString networkReason);

    // The request loop over `input`; the exit status of the worker.
    int serve(int input);
    QCborMap handle(const WorkerMessages::Request& request);

private:
    bool send(const QCborMap& message);
    QCborMap open(const QString& path);
    QCborMap chunk(const WorkerMessages::Request& request);
    QCborMap read(const WorkerMessages::Request& request);

    int out;
    QString network;
    std::unique_ptr<Renderer> renderer;
    ProbeCache probe;
    KeptPrograms kept;
};
