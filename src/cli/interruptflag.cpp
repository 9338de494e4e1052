#include "interruptflag.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t received = 0;

void onSignal(int signal)
{
    received = signal;
}

} // namespace

void InterruptFlag::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted waits are retried, so that pipe reads and writes only see the flag later.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptFlag::raised()
{
    return received;
}
