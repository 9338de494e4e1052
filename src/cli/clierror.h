#pragma once

#include <QString>

// The command line's exit codes: scripts branch on them, so their numbers never change.
enum class ExitCode : int
{
    Done = 0,
    Usage = 1,
    Input = 2,
    Plugin = 3,
    Write = 4,
    GateBad = 5,
    Unverified = 6,
    // Stopped by a signal: 128 plus its number, as shells report it.
    Interrupted = 130,
    Terminated = 143,
};

// Why a command stopped: the exit code and the one line naming the file and the reason.
struct CliError
{
    ExitCode code = ExitCode::Done;
    QString message;

    bool failed() const { return code != ExitCode::Done; }
    static CliError none() { return {}; }
    static CliError of(ExitCode code, const QString& message) { return {code, message}; }
    // "FILE: reason", as every error line reads.
    static CliError at(ExitCode code, const QString& file, const QString& reason)
    {
        return {code, file + QStringLiteral(": ") + reason};
    }
};
