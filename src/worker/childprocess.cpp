/*
 * Owns one child process together with the descriptor its answer arrives on. After adopt(),
 * drain() collects bytes without blocking and reap() picks up the exit status, while stop() ends
 * the child by force. A positive pid means a child still has to be waited for.
 */
#include "childprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// Gives -1 where the system call is not known or fails, so the rest must work without a pidfd.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

ChildProcess::~ChildProcess()
{
    if (pid > 0) {
        int status = 0;
        stop(&status);
    }
}

// The source's pid becomes -1, so its destructor cannot kill the child that has moved.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid(std::exchange(other.pid, -1)), answer(std::move(other.answer)),
      pidfd(std::move(other.pidfd)), job(other.job), record(other.record), loaded(other.loaded),
      clock(other.clock), bytes(std::move(other.bytes))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        int status = 0;
        // The child held until now is killed and reaped first, or nobody would wait for it.
        stop(&status);
        pid = std::exchange(other.pid, -1);
        answer = std::move(other.answer);
        pidfd = std::move(other.pidfd);
        job = other.job;
        record = other.record;
        loaded = other.loaded;
        clock = other.clock;
        bytes = std::move(other.bytes);
    }
    return *this;
}

void ChildProcess::adopt(pid_t child, UniqueFd answerEnd)
{
    fcntl(answerEnd.get(), F_SETFL, O_NONBLOCK);
    pid = child;
    answer = std::move(answerEnd);
    pidfd.reset(openPidfd(child));
    loaded = false;
    bytes.clear();
    clock.start();
}

bool ChildProcess::drain()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(answer.get(), buffer, sizeof buffer);
        if (n > 0) {
            // Only the very first byte of the answer can be the mark, and it stays in bytes.
            if (!loaded && bytes.isEmpty() && buffer[0] == kLoadedMark) {
                loaded = true;
                clock.restart(); // the watchdog times the work, not the load
            }
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Reached at end of file and on any other read error.
        answer.reset();
        clock.restart(); // from now on, the time it takes to exit
        return false;
    }
}

bool ChildProcess::reap(int* status)
{
    if (pid <= 0 || waitpid(pid, status, WNOHANG) != pid)
        return false;
    pid = -1;
    return true;
}

void ChildProcess::stop(int* status)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    // A reaped pid may be given to another process, so it must not be signalled again.
    pid = -1;
}
