#pragma once

// What one job does to an instance: render a program into a record, probe which parameters
// come back as set, load a file and read it back, make a chunk. The same code runs in a forked
// child, in a started child and, for tests and comparisons, in the caller's own process.

#include "renderhost.h"
#include "workermessages.h"

class JobRunner
{
public:
    using Job = WorkerMessages::Job;
    using JobResult = WorkerMessages::JobResult;

    // A render records into `record` (the host's recordFloats() of them).
    static JobResult run(RenderHost& host, const Job& job, float* record);

    static JobResult render(RenderHost& host, const Job& job, float* record);
    static JobResult probe(RenderHost& host);
    static JobResult verify(RenderHost& host, const Job& job);
    static JobResult chunk(RenderHost& host, const Job& job);
    // Makes the process's feature analyser (its FFT plan and filter bank) now: done before the
    // worker forks, every child inherits it ready.
    static void prepareFeatures();
};
