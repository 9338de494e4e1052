#pragma once

// kel info: what a plug-in library or a preset file is, as lines or as JSON.

#include "clierror.h"
#include "console.h"

#include <QCommandLineParser>
#include <QString>

class InfoCommand
{
public:
    explicit InfoCommand(Console& console);

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser);
    ExitCode run();

private:
    Console& console;
    QString path;
    bool json = false;
};
