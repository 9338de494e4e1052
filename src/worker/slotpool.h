#pragma once

// Many jobs at once: `width` slots, processes forked from the untouched instance that run no
// plug-in code of their own. The worker hands each slot jobs over a socket (a second protocol:
// SlotOrder out, SlotAnswer back), at most kHeldPerSlot at a time; the slot forks each job's
// child, watches it and sends back its result, while the audio stays in the records. A slot
// that dies is started anew; the job it ran is reported crashed, the one waiting in it is
// given out again. The slots end with the run; every process is reaped.

#include "renderer.h"
#include "uniquefd.h"

#include <QElapsedTimer>
#include <QList>
#include <vector>

class SlotPool
{
public:
    static constexpr int kHeldPerSlot = 2;

    // `freeRecords`: the records the run may use, shared out among the slots.
    SlotPool(Renderer& renderer, int width, const QList<int>& freeRecords);
    ~SlotPool();
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;

    void run(const QList<Renderer::Job>& jobs, const Renderer::ResultProc& onResult);

private:
    struct Slot
    {
        pid_t pid = -1;
        UniqueFd fd; // both ways: jobs out, results back
        // The jobs it holds, in the order given, each with the record its child writes: the
        // first is running, the next waits its turn.
        QList<QPair<int, int>> held;
        QList<int> free; // its own records not in use
        bool started = false;
        QElapsedTimer clock; // since its last answer
        WorkerProtocol reader;
    };

    bool start(Slot& slot);
    void stop(Slot& slot);
    [[noreturn]] void slotMain(int fd);

    Renderer& engine;
    std::vector<Slot> pool;
};
