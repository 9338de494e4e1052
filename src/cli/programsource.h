#pragma once

// Where a batch's values come from when not from the table's seeded draws (kel breed: children
// of parents). The batch runs as generated ones do: listened to, judged, redrawn, written,
// verified and saved, with its manifest; the source adds its own facts to that manifest.

#include "clierror.h"
#include "fxheader.h"
#include "generationrun.h"

#include <QJsonObject>
#include <QList>

class PluginSession;

class ProgramSource
{
public:
    virtual ~ProgramSource() = default;
    // Once the plug-in is open and the table known, before anything is written.
    virtual CliError prepare(PluginSession& plugin, const FxHeaderStruct& header,
                             const Recipe& recipe, std::uint64_t seed) = 0;
    // The values of the program's draw (program.redraw says which).
    virtual QList<float> values(const RunProgram& program) const = 0;
    // Added to the manifest's run facts, and to each file's line (the file's first program).
    virtual void addRunFacts(QJsonObject& run) const = 0;
    virtual void addFileFacts(QJsonObject& file, const RunProgram& program) const = 0;
};
