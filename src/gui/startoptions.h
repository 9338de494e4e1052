#pragma once

#include <QString>
#include <QStringList>

// What the window program's command line asks for: run (with a list file to open, or none), or
// print a text and leave.
struct StartOptions
{
    enum class Action
    {
        Run,
        Help,
        Version,
        Usage
    };

    Action action = Action::Run;
    QString listFile; // Run: the list to open at start-up, empty for none
    QString text;     // Help and Version: for standard output; Usage: for standard error

    // The exit code of an action that prints and leaves.
    int exitCode() const { return action == Action::Usage ? 1 : 0; }
};

// Reads the program's arguments (the program name first, as QCoreApplication::arguments() gives
// them). It needs no application object, so that --help and --version work without a display.
StartOptions parseStartOptions(const QStringList& arguments);
