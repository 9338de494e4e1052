// kel-worker: renders, probes and verifies presets through one plug-in, away from the window.
// It speaks the frames of docs/worker-protocol.md on its standard input and output; what the
// plug-ins print goes to its standard error.

#include "renderer.h"
#include "sandbox.h"
#include "workerserver.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return Renderer::childMain();

    // A worker whose parent is gone stops at once, and its slots and children with it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        return 0;
    // The answers get a descriptor of their own; whatever a plug-in prints lands on stderr.
    const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    // Freed memory stays with the process: each render's buffers would otherwise come back as
    // fresh pages, and every page is a fault in the worker and in its children.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    const QString network = Sandbox::isolateNetwork();
    if (!network.isEmpty())
        std::fprintf(stderr,
                     "kel-worker: plug-ins run with network access: no network "
                     "namespace could be made (%s)\n",
                     network.toLocal8Bit().constData());

    WorkerServer server(out, network);
    return server.serve(STDIN_FILENO);
}
