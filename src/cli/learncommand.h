#pragma once

// kel learn: a table fitted from the programs of a plug-in's preset files in some folders,
// printed, and with --out written as the entry's table into a list file.

#include "clierror.h"
#include "console.h"
#include "fxheader.h"
#include "pluginsession.h"
#include "tablelearner.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class LearnCommand
{
public:
    explicit LearnCommand(Console& terminal);

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser);
    ExitCode run();

private:
    CliError openPlugin();
    CliError learn();

    Console& console;
    QStringList folders;
    QString pluginPath;
    QString listPath;
    QString entryName;
    QString outPath;
    bool fromList = false;
    bool json = false;

    PluginSession plugin;
    FxHeaderStruct header;
    PresetHarvest harvest;
    Recipe table;
};
