#pragma once

// What a generation is made of, and what a front end does for each of its steps: the window and
// kel each implement GenerationSteps, and GenerationRun calls them in order.

#include "verdict.h"
#include "workerclient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// One program of a run as it was drawn and judged.
struct RunProgram
{
    std::uint64_t index = 0;  // in the run, from 1
    int number = 0;           // in its file's names
    std::uint32_t redraw = 0; // draws after the first
    // Where its draws come from: the stream of program `stream` (0: its own index), draw
    // firstDraw + redraw. A diverse run fills a program with another candidate's draws.
    std::uint64_t stream = 0;
    std::uint32_t firstDraw = 0;
    QList<float> values;
    WorkerClient::Program render;
    bool judged = false;
    bool nearDuplicate = false; // judged a duplicate by its features, not by the worker
    // The verdict of every draw, the last one kept.
    QList<Verdict::Kind> history;

    int draws() const { return int(redraw) + 1; }
    std::uint64_t drawnFrom() const { return stream != 0 ? stream : index; }
    std::uint32_t drawNumber() const { return firstDraw + redraw; }
};

// One file of a run: the programs it holds, its bytes, what its read-back found.
struct RunFile
{
    QString path;
    QList<int> programs; // positions in the batch
    QByteArray bytes;
    bool verificationRan = false; // the worker read it back, whatever it found
    bool verified = false;
    QString reason; // why it is not verified, when not
    bool keep = true;
    bool saved = false;
};

// What a front end does for each step; the run calls them in order.
class GenerationSteps
{
public:
    virtual ~GenerationSteps() = default;
    // The values of the program's draw (program.redraw says which).
    virtual QList<float> draw(const RunProgram& program) = 0;
    // Renders and judges the programs, one render each in their order.
    virtual bool render(const QList<const RunProgram*>& programs,
                        QList<WorkerClient::Program>* renders, QString* reason) = 0;
    // Sets file.bytes from the programs it holds.
    virtual bool write(RunFile& file, const QList<RunProgram>& batch, QString* reason) = 0;
    // Reads the files back; sets each one's verificationRan, verified and reason.
    virtual bool verify(const QList<RunFile*>& files, const QList<RunProgram>& batch,
                        QString* reason) = 0;
    virtual bool save(RunFile& file, QString* reason) = 0;
    virtual bool cancelled() const { return false; }

    enum class Stage
    {
        Listen, // done: programs of the batch judged for good
        Save,   // done: files of the batch saved or left out
    };
    virtual void progressed(Stage, qsizetype /*done*/, qsizetype /*total*/) {}
};
