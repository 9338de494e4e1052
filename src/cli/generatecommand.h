#pragma once

// kel generate: seeded random programs of one plug-in, as one program file, one bank or a folder
// of program files (a shard of them), each verified through the plug-in and listed with its
// hash in a manifest written as the files are.

#include "batchplan.h"
#include "clierror.h"
#include "console.h"
#include "fxheader.h"
#include "pluginsession.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <memory>

class ManifestWriter;
class ProgramDraw;

class GenerateCommand
{
public:
    explicit GenerateCommand(Console& console);
    ~GenerateCommand();

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    // --jobs N: how many programs the worker renders or reads back at once, for every command.
    static QCommandLineOption jobsOption();
    static CliError applyJobs(const QCommandLineParser& parser);
    // Checks of the command line alone: nothing is read or written yet.
    CliError parse(const QCommandLineParser& parser, const QStringList& arguments);
    ExitCode run();

private:
    // One program of the batch, drawn and possibly drawn anew.
    struct Slot
    {
        std::uint64_t index = 0;
        std::uint32_t redraw = 0;
        QList<float> values;
        WorkerClient::Program verdict;
        bool judged = false;
    };

    CliError readList();
    CliError openPlugin();
    CliError checkCapacity() const;
    CliError prepareOutput();
    CliError checkManifestOwner(const QString& manifestPath) const;
    QJsonObject runFacts() const;

    CliError generateBatch(QList<Slot>& batch);
    CliError gate(QList<Slot>& batch);
    CliError writePreviews(const QList<Slot>& batch);
    CliError saveFile(const QString& path, const QString& name, const QByteArray& bytes,
                      const QList<QList<float>>& expected, const QList<Slot>& batch,
                      const ReadBack* verified = nullptr);
    CliError runPrograms();
    CliError runSingle();
    void finishJson();

    Console& console;
    QStringList commandLine;
    BatchPlan plan;
    QString pluginPath;
    QString listPath;
    QString entryName;
    QString outPath;
    QString previewsDir;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    bool gated = false;
    bool verifying = true;
    bool keepUnverified = false;
    bool json = false;

    FxHeaderStruct entry;
    bool fromList = false;
    FxHeaderStruct header;
    Recipe recipe;
    PluginSession plugin;
    std::unique_ptr<ProgramDraw> draw;
    std::unique_ptr<ManifestWriter> manifest;

    std::uint64_t written = 0;
    std::uint64_t redrawn = 0;
    std::uint64_t bad = 0;
    std::uint64_t unverified = 0;
    bool firstJsonFile = true;
};
