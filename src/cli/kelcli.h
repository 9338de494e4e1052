#pragma once

// The kel command line: finds the subcommand, parses its options and runs it. info, verify and
// render live here; generate has a class of its own. Returns the process's exit code.

#include "clierror.h"
#include "console.h"

#include <QStringList>

class QCommandLineParser;

class KelCli
{
public:
    int run(const QStringList& arguments);

private:
    ExitCode info(const QCommandLineParser& parser);
    ExitCode verify(const QCommandLineParser& parser);
    ExitCode render(const QCommandLineParser& parser);
    ExitCode verifyAgainstManifest(const QString& file, const QString& manifestPath);
    ExitCode fail(const CliError& error);

    Console console;
    bool json = false;
};
