#pragma once

// kel verify: whether a preset file holds what was meant. Through a plug-in: it is for that
// plug-in and reads back as written (a chunk, which keeps no values, loads and renders without
// fault). Against a manifest: its size and hash are the recorded ones, the run recorded it as
// verified, and it reads back through the run's plug-in as the run's seed and recipe draw it.

#include "clierror.h"
#include "pluginsession.h"
#include "presetcontent.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>

class ManifestReader;

class VerifyCommand
{
public:
    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser);
    ExitCode run();

private:
    struct Outcome
    {
        bool verified = false;
        QString reason;
        // "values" read back and compared, or only "renders" (a chunk without its manifest).
        QString checked = QStringLiteral("values");
        QJsonArray programs;
        // With values compared: how many parameters were, and how many were left out.
        int checkedParameters = -1;
        int uncheckedParameters = 0;
    };

    CliError throughPlugin(Outcome* outcome);
    CliError againstManifest(Outcome* outcome);
    CliError readBack(PluginSession& plugin, const QList<QList<float>>& expected, Outcome* outcome);
    CliError drawnValues(const ManifestReader& manifest, const QJsonObject& entry,
                         const PluginFacts& facts, QList<QList<float>>* values) const;
    void report(const Outcome& outcome) const;

    QString path;
    QString library;
    QString manifestPath;
    bool json = false;
    QByteArray bytes;
    PresetContent content;
};
