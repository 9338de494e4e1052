#pragma once

// Import → "Learn from presets…": the programs of a folder's preset files for the header's
// plug-in. Chunk files are read by the render worker on its own thread (a fresh instance loads
// each and tells its values), so that the window stays live and a faulty plug-in cannot take it
// down.

#include "fxheader.h"
#include "tablelearner.h"

#include <QCoreApplication>
#include <QString>

class WorkerThread;

class PresetLearning
{
    Q_DECLARE_TR_FUNCTIONS(PresetLearning)
public:
    // Every .fxp and .fxb under folder; worker reads the chunk files (none: they are passed over).
    static PresetHarvest harvest(const QString& folder, const FxHeaderStruct& header,
                                 WorkerThread* worker);
    // The table the harvest teaches, one row per parameter of the header.
    static Recipe table(const PresetHarvest& harvest, const FxHeaderStruct& header);
};
