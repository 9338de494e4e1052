#pragma once

// kel generate: seeded random programs of one plug-in, as one program file, one bank or a folder
// of program files (a shard of them), each verified through the plug-in and listed with its
// hash in a manifest written as the files are.

#include "batchplan.h"
#include "clierror.h"
#include "console.h"
#include "fxheader.h"
#include "generationrun.h"
#include "pluginsession.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <memory>

class FeatureLog;
class ManifestWriter;
class ProgramSource;
class ProgramDraw;

// The command drives one GenerationRun a batch; the run's steps are its own.
class GenerateCommand : private GenerationSteps
{
public:
    explicit GenerateCommand(Console& terminal);
    ~GenerateCommand();

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    // --jobs N: how many programs the worker renders or reads back at once, for every command.
    static QCommandLineOption jobsOption();
    static CliError applyJobs(const QCommandLineParser& parser);
    // What the worker read back of each file, on the file; a file it could not read back at all
    // is the command's failure, with the worker's reason.
    static CliError applyReadBacks(const QList<RunFile*>& files, const QList<ReadBack>& backs,
                                   const QStringList& failures, const QString& pluginPath);
    // --diverse without a value means the default factor: the value is put in before parsing.
    static QStringList withDefaults(const QStringList& arguments);
    // Checks of the command line alone: nothing is read or written yet.
    CliError parse(const QCommandLineParser& parser, const QStringList& arguments);
    ExitCode run();
    // The values come from source rather than the table's draws (it outlives the run).
    void setSource(ProgramSource* values) { source = values; }

private:
    CliError readList();
    CliError openPlugin();
    CliError checkCapacity() const;
    CliError prepareOutput();
    CliError checkManifestOwner(const QString& manifestPath) const;
    QJsonObject runFacts() const;

    // The run's steps: a failing one leaves its exit code and line in stepError.
    QList<float> draw(const RunProgram& program) override;
    bool render(const QList<const RunProgram*>& programs, QList<WorkerClient::Program>* renders,
                QString* reason) override;
    bool write(RunFile& file, const QList<RunProgram>& batch, QString* reason) override;
    bool verify(const QList<RunFile*>& files, const QList<RunProgram>& batch,
                QString* reason) override;
    bool save(RunFile& file, QString* reason) override;
    bool cancelled() const override;
    void progressed(Stage stage, qsizetype count, qsizetype total) override;
    bool stepFailed(const CliError& error, QString* reason);

    // One batch through the run: its programs, then its files (each holding the programs named).
    CliError runBatch(QList<RunProgram>& batch, QList<RunFile>& files);
    CliError writePreviews(const RunFile& file);
    CliError logFeatures(const RunFile& file);
    QString previewName(std::uint64_t index) const;
    CliError runPrograms();
    CliError runSingle();
    QStringList outcomeLines() const;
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
    bool keepBad = false;
    bool json = false;
    int diverse = 0; // candidates per program; 0 without --diverse
    bool featuresWanted = false;

    FxHeaderStruct entry;
    bool fromList = false;
    FxHeaderStruct header;
    Recipe recipe;
    PluginSession plugin;
    std::unique_ptr<ProgramDraw> drawn;
    std::unique_ptr<ManifestWriter> manifest;
    std::unique_ptr<FeatureLog> featureLog;
    GenerationRun generation{*this};
    // The batch whose files are saved, for their verdicts and previews.
    const QList<RunProgram>* savedBatch = nullptr;
    CliError stepError;
    ProgramSource* source = nullptr;

    std::uint64_t written = 0;
    std::uint64_t done = 0;
    bool firstJsonFile = true;
};
