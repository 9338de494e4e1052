#pragma once

// One job's child as its parent sees it: the process, its answer channel (non-blocking) and,
// where the kernel offers one, a descriptor that becomes readable when it exits. What the child
// has written so far is kept; a child still running when its owner goes is killed and reaped.

#include "uniquefd.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <sys/types.h>

class ChildProcess
{
public:
    // The first byte a child writes once its plug-in is open: the watchdog times the work.
    static constexpr char kLoadedMark = 'L';

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Takes the started process and the read end of its answer.
    void adopt(pid_t child, UniqueFd answerEnd);
    // Reads what the child has written so far; false once its answer has ended (the channel is
    // then closed and the clock times its exit).
    bool drain();
    // Waits for the child if it has exited; true with its status then.
    bool reap(int* status);
    // Kills the child and waits for it.
    void stop(int* status);

    pid_t pid = -1;
    UniqueFd answer;
    UniqueFd pidfd;
    int job = -1;
    int record = -1;
    bool loaded = false;
    QElapsedTimer clock;
    QByteArray bytes;
};
