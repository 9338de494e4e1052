#pragma once

// The window's requests to kel-worker for a generation: every program rendered and judged, every
// file read back through a fresh instance before it replaces anything (the order and the redraw
// rule are GenerationRun's). Runs through a WorkerThread, so the window stays responsive; a chunk
// program is made by the window's own host, which gives the file its bytes, and rendered from
// those bytes.

#include "hostsamplerate.h"
#include "verdict.h"
#include "workerclient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class KelVstHost;
class WorkerThread;
struct FxHeaderStruct;

// One program of a generated file as it was judged.
struct AuditionEntry
{
    QString name;  // as the file names it
    QString file;  // the file that holds it; empty for the report's preset file
    int draws = 1; // the first draw and those drawn anew
    WorkerClient::Program render;
    bool judged = false;
    QList<Verdict::Kind> history; // the verdict of every draw, the last one kept
    QList<float> values;          // the program's parameter values, as written
    QList<int> parents;           // a bred child's parents: programs of the generation before
};

// What a generation heard and found, for the success box and the results window.
struct AuditionReport
{
    QList<AuditionEntry> programs;
    bool listened = false;
    QString notListened; // why, when not
    int redrawn = 0;     // programs drawn anew at least once
    int stayedBad = 0;   // still rejected for their own sound after the last draw
    int duplicates = 0;  // sound as an earlier program does; never drawn anew
    QString allSame;     // "All N programs sound the same: ...", when they do
    // "Make them different": candidates drawn, still bad, good but less different.
    int candidates = 0;
    int rejected = 0;
    int passedOver = 0;
    bool verified = false;
    bool verificationRan = false; // the worker read the file back, whatever it found
    bool keptUnverified = false;
    QString verification; // what the read-back found, in a sentence
    QString details;      // the worker's standard error
    QString presetPath;   // the file, or the first of several program files
    QStringList previewPaths;

    // The success box's informative text.
    QString summary() const;
};

class ProgramGate
{
public:
    // The worker renders at this rate; the previews keep it.
    static constexpr int kSampleRate = kHostSampleRate;

    enum class Outcome
    {
        Done,
        Cancelled,
        Failed, // the reason says why; the programs are as drawn
    };

    // chunkHost is the window's host with the header's plug-in loaded, for a chunk header.
    ProgramGate(const FxHeaderStruct& fxHeader, KelVstHost* host, WorkerThread& thread);

    // Renders and judges the programs (numbers: each one's number in its file).
    Outcome render(const QList<QList<float>>& programs, const QList<int>& numbers,
                   QList<WorkerClient::Program>* result, QString* reason);
    // Loads the bytes into a fresh instance and reads them back; expected: each program's values.
    Outcome verify(const QByteArray& preset, const QList<QList<float>>& expected, bool* verified,
                   QString* reason);
    QString details() const { return errorOutput; }

private:
    bool open(QString* reason);

    const FxHeaderStruct& header;
    KelVstHost* chunkHost;
    WorkerThread& worker;
    bool opened = false;
    QString errorOutput;
};
