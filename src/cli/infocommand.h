#pragma once

// kel info: what a plug-in library or a preset file is, as lines or as JSON.

#include "clierror.h"

#include <QCommandLineParser>
#include <QString>

class InfoCommand
{
public:
    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser);
    ExitCode run();

private:
    QString path;
    bool json = false;
};
