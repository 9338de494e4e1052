// Loses memory that our own code allocated, so that the sanitizer run shows that a leak of ours
// still fails it, whatever the suppressions for plug-ins allow. Registered as a test that must
// fail; it needs no plug-in, so nothing but the leak report can make it fail.

#include "kelvsthost.h"

#include <cstdio>

// Held through a volatile pointer so that the compiler cannot keep the host off the heap.
KelVstHost* volatile lostHost = nullptr;

int main()
{
    // The host and the library loader its constructor allocates are never freed.
    lostHost = new KelVstHost;
    std::printf("plug-in loaded: %d\n", int(lostHost->isVstLoaded()));
    lostHost = nullptr;
    return 0;
}
