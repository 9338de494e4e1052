#pragma once

// Ctrl+C and SIGTERM only raise a flag: a batch stops between two files, closes its manifest and
// leaves no temporary file behind.
class InterruptFlag
{
public:
    static void install();
    // The signal that arrived, or 0.
    static int raised();
};
