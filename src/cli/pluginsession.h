#pragma once

// The command line's hold on one plug-in, through kel-worker: what the plug-in is, the chunks it
// makes, the read-back of a file and the renders. Failures come back as the reason in words.

#include "clierror.h"
#include "fxheader.h"
#include "recipe.h"
#include "workerclient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

struct PluginFacts
{
    QString path;
    QString name;
    QString id;
    int version = 0;
    int parameters = 0;
    int programs = 0;
    bool chunk = false;
    bool synth = false; // else an effect, heard answering the reference signal
    // Per parameter: index, name, label, display, value.
    QJsonArray params;
};

// Sets what the plug-in tells of itself in a header: its name, identifier, version, counts, chunk
// and path; the rest of the header (its table) stays.
void setHeaderFacts(FxHeaderStruct* header, const PluginFacts& facts);

// The table a command draws from: the list entry's when it has one (it must be of the opened
// plug-in), else uniform rows named after the plug-in's parameters.
CliError recipeFor(const PluginFacts& facts, bool fromList, const FxHeaderStruct& entry,
                   Recipe* recipe);

struct ReadBack
{
    bool verified = false;
    QString reason;    // when not verified
    int checked = 0;   // parameters compared
    int unchecked = 0; // parameters that cannot be compared (the plug-in does not keep them)
    // Per program: index, restored, max_error.
    QJsonArray programs;
};

class PluginSession
{
public:
    PluginSession() = default;
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Loads the library in the worker; false with the reason (missing, not loadable, ...).
    bool open(const QString& path, QString* error);
    const PluginFacts& facts() const { return pluginFacts; }

    // A chunk made by a fresh instance from the values: one program, or a bank of them.
    bool makeChunk(const QList<QList<float>>& programs, bool bank, int number, QByteArray* chunk,
                   QString* error);
    // Loads the bytes as a host does and reads them back; expected holds a chunk file's values.
    bool verify(const QByteArray& preset, const QList<QList<float>>& expected, ReadBack* result,
                QString* error);
    // Many files at once, loaded in parallel. Per file its read-back, or in `failures` the reason
    // it could not be verified (empty where it could); false with the reason when the request
    // itself failed.
    bool verifyMany(const WorkerMessages::VerifyFiles& files, QList<ReadBack>* results,
                    QStringList* failures, QString* error);
    // Each program's values as the plug-in holds them once the file is loaded (chunk files too).
    bool readValues(const QByteArray& preset, QList<QList<float>>* programs, QString* error);
    bool renderValues(const QList<QList<float>>& programs, bool audio,
                      QList<WorkerClient::Program>* result, QString* error,
                      int note = WorkerMessages::kDefaultNote);
    // Every program of a preset file; audio keeps the signals for WAV files.
    bool renderPreset(const QByteArray& preset, bool audio, QList<WorkerClient::Program>* result,
                      QString* error);

private:
    WorkerClient worker;
    PluginFacts pluginFacts;
};
