#pragma once

// Ctrl+C and SIGTERM stop every command at once, wherever it is blocked (opening a FIFO, waiting
// on the worker), and stop its render worker with it. Where a command has something to finish
// (a batch closes its manifest), it holds a Deferral: the signal then only raises the flag and
// stops the worker, and the command stops at its next check. A second signal always stops it.
class InterruptFlag
{
public:
    // Once, before any other thread starts.
    static void install();
    // The signal that arrived, or 0.
    static int raised();
    // A signal arrived and nothing defers it: the process is ending, and what fails on the way
    // (the worker it stopped) is no error to report.
    static bool stopping();
    // 130 or 143 for the signal that arrived.
    static int exitCode();

    class Deferral
    {
    public:
        Deferral();
        ~Deferral();
        Deferral(const Deferral&) = delete;
        Deferral& operator=(const Deferral&) = delete;
    };

    // Sends SIGTERM to every child of this process (the render workers).
    static void stopChildren();
};
