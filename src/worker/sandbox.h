#pragma once

// What plug-in code may reach: the network namespace of the worker, and in every child that runs
// plug-in code nothing but that child's own channels.

#include <QList>
#include <QString>

class Sandbox
{
public:
    // A forked child's result channel: the first descriptor after standard error.
    static constexpr int kFirstKept = 3;

    // Plug-ins run without a network where the kernel gives this process a namespace of its
    // own; the answer is the reason when it does not.
    static QString isolateNetwork();
    // In a child about to run plug-in code: standard input becomes /dev/null (or `input`), the
    // descriptors in `keep` are moved to kFirstKept, kFirstKept + 1, ..., standard output and
    // error stay, and every other descriptor is closed. False when any step failed.
    static bool confine(int input, const QList<int>& keep);
    // A child dies with its parent and leaves no core file.
    static void childSetup();
};
