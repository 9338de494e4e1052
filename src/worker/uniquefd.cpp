/*
 * Keeps one descriptor per object: reset closes the old one before taking another, and pipe and
 * socketPair fill both owners only after the system call succeeded.
 */
#include "uniquefd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

void UniqueFd::reset(int descriptor)
{
    // Resetting to the descriptor already held must not close it.
    if (fd >= 0 && fd != descriptor)
        ::close(fd);
    fd = descriptor;
}

bool UniqueFd::pipe(UniqueFd* read, UniqueFd* write)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read->reset(fds[0]);
    write->reset(fds[1]);
    return true;
}

bool UniqueFd::socketPair(UniqueFd* one, UniqueFd* other)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    one->reset(fds[0]);
    other->reset(fds[1]);
    return true;
}
