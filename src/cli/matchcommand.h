#pragma once

// kel match: searches a plug-in's free rows for the programs that sound closest to a target
// recording, through the worker's parallel slots, then writes the best of them as program files,
// each verified through the plug-in and listed in a manifest with its distance and the search's
// trace.

#include "clierror.h"
#include "console.h"
#include "fxheader.h"
#include "generationrun.h"
#include "matchsearch.h"
#include "pluginsession.h"
#include "targetsound.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

class ManifestWriter;

class MatchCommand : private GenerationSteps
{
public:
    static constexpr int kMaxBudget = 1000000;
    static constexpr int kMaxKeep = 1000;

    explicit MatchCommand(Console& terminal);
    ~MatchCommand();

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser, const QStringList& arguments);
    ExitCode run();

private:
    CliError openPlugin();
    double targetPitch() const;
    void chooseNote();
    QJsonValue noteValue() const;
    QString noneComparable() const;
    std::vector<std::optional<MatchSearch::Rendered>>
    renderGeneration(const QList<QList<float>>& programs);
    CliError prepareOutput() const;
    CliError writeKept();
    CliError writePreviews(const QList<MatchSearch::Kept>& best);
    QJsonObject runFacts() const;

    // The run's steps, for the kept programs' files.
    QList<float> draw(const RunProgram& program) override;
    bool render(const QList<const RunProgram*>& programs, QList<WorkerClient::Program>* renders,
                QString* reason) override;
    bool write(RunFile& file, const QList<RunProgram>& batch, QString* reason) override;
    bool verify(const QList<RunFile*>& files, const QList<RunProgram>& batch,
                QString* reason) override;
    bool save(RunFile& file, QString* reason) override;
    bool stepFailed(const CliError& error, QString* reason);

    Console& console;
    QStringList commandLine;
    QString targetPath;
    QString pluginPath;
    QString listPath;
    QString entryName;
    QString outPath;
    QString previewsDir;
    QString prefix;
    int budget = MatchSearch::kDefaultBudget;
    int keep = 1;
    int fixedNote = MatchSearch::kDefaultNote;
    bool followPitch = false;
    bool noteGiven = false;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    bool fromList = false;
    bool json = false;

    TargetSound target;
    QByteArray targetHash;
    std::optional<int> note; // none for an effect
    FxHeaderStruct entry;
    FxHeaderStruct header;
    Recipe recipe;
    PluginSession plugin;
    std::unique_ptr<MatchSearch> search;
    QList<MatchSearch::Kept> best;
    std::unique_ptr<ManifestWriter> manifest;
    GenerationRun generation{*this};
    CliError stepError;
    QMap<Verdict::Kind, int> unusable; // the programs rendered that cannot be compared
    double renderSeconds = 0.0;
    int written = 0;
    QJsonArray writtenFiles;
};
