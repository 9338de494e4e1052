// Loses memory that our own code allocated, so that the sanitizer run shows that a leak of ours
// still fails it, whatever the suppressions for plug-ins allow. Registered as a test that must
// fail; it needs no plug-in, so nothing but the leak report can make it fail.

#include "kelvsthost.h"

#include <cstdio>

namespace {

// In a frame of its own, gone before the leak check, so no stale copy of the pointer keeps the
// host reachable.
__attribute__((noinline)) void loseHost()
{
    // The host and the library loader its constructor allocates are never freed.
    auto* host = new KelVstHost;
    std::printf("plug-in loaded: %d\n", int(host->isVstLoaded()));
}

} // namespace

int main()
{
    for (int i = 0; i < 4; ++i)
        loseHost();
    return 0;
}
