#pragma once

// The kel command line: finds the subcommand, parses its options with that command's own parser
// and runs it. The usage texts come from the same parsers. Returns the process's exit code.

#include "clierror.h"
#include "console.h"

#include <QStringList>

class QCommandLineParser;

class KelCli
{
public:
    int run(const QStringList& arguments);

    // The subcommands, in the order the usage lists them.
    static QStringList commands();
    static QString usage();

private:
    ExitCode dispatch(const QStringList& arguments);

    Console console;
};
