#pragma once

// kel render: every program of a preset file through its plug-in, judged, optionally kept as WAV
// files.

#include "clierror.h"

#include <QCommandLineParser>
#include <QString>

class RenderCommand
{
public:
    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser);
    ExitCode run();

private:
    QString path;
    QString library;
    QString wavDir;
    bool json = false;
};
