#pragma once

// kel breed: children of parent programs (program files, or every program of a bank), bred by
// the Breeder and then run as generated programs are: listened to, judged, redrawn (a child
// redrawn is bred again from its own stream), written, verified and saved with a manifest that
// names the parents and, per child, the parents it came from.

#include "clierror.h"
#include "console.h"
#include "programsource.h"

#include <QCommandLineParser>
#include <QStringList>
#include <memory>

class Breeder;
class GenerateCommand;

class BreedCommand : private ProgramSource
{
public:
    explicit BreedCommand(Console& terminal);
    ~BreedCommand() override;

    static QString summary();
    static void addOptions(QCommandLineParser& parser);
    CliError parse(const QCommandLineParser& parser, const QStringList& arguments);
    ExitCode run();

private:
    CliError prepare(PluginSession& plugin, const FxHeaderStruct& header, const Recipe& recipe,
                     std::uint64_t seed) override;
    QList<float> values(const RunProgram& program) const override;
    void addRunFacts(QJsonObject& run) const override;
    void addFileFacts(QJsonObject& file, const RunProgram& program) const override;

    struct Parent
    {
        int file = 0;    // into parentFiles
        int program = 0; // its place in that file
    };
    struct ParentFile
    {
        QString path;
        QByteArray sha256;
        int programs = 0;
    };

    Console& console;
    QStringList parentPaths;
    double rate = 0.0;
    double amount = 0.0;
    std::unique_ptr<GenerateCommand> generate;
    std::unique_ptr<Breeder> breeder;
    QList<ParentFile> parentFiles;
    QList<Parent> parents;
    bool chunkFiles = false;
};
