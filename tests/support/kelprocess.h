#pragma once

// kel run as a user runs it, from the tests of the command line: a process of its own, its exit
// code and what it printed.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

struct Run
{
    int code = -1; // -1: crashed, or killed after the wait
    QByteArray out;
    QByteArray err;
};

#ifdef KEL_BINARY
// A command still running after the wait (one that blocks, a search that hangs) is killed.
inline Run kel(const QStringList& arguments, int waitMs = 300000)
{
    QProcess process;
    process.start(QStringLiteral(KEL_BINARY), arguments);
    Run run;
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
#endif
