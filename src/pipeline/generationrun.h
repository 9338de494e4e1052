#pragma once

// One generation, whichever front end runs it: draw the programs, listen to them (the worker
// renders and judges each), draw anew a program rejected for its own sound (at most kMaxRedraws
// times), write the files to memory, read them back through the plug-in, save the ones kept.
// The front end supplies each step (GenerationSteps) and decides what it asks its user; the run
// holds the order, the redraw rule and the totals that both report.

#include "generationsteps.h"
#include "nearduplicates.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>

class GenerationRun
{
public:
    static constexpr std::uint32_t kMaxRedraws = 5;

    enum class Outcome
    {
        Done,
        Cancelled,
        Failed, // reason() says why
    };

    struct Totals
    {
        std::uint64_t judged = 0;
        std::uint64_t redrawn = 0;    // programs drawn anew at least once
        std::uint64_t bad = 0;        // still rejected for their own sound after the last draw
        std::uint64_t duplicates = 0; // sound as an earlier program of the run does
        std::uint64_t unverified = 0; // files that do not read back as written
        std::uint64_t leftOut = 0;    // files not saved: bad or unverified, not kept
        QStringList unverifiedFiles;  // "path: reason"
        QMap<Verdict::Kind, std::uint64_t> badVerdicts; // how many stayed bad with each verdict
        std::uint64_t nearDuplicates = 0; // of the duplicates, those judged by their features
        // A diverse run's candidates: drawn, still bad after their redraws, good but not kept.
        std::uint64_t candidates = 0;
        std::uint64_t rejected = 0;
        std::uint64_t passedOver = 0;
    };

    explicit GenerationRun(GenerationSteps& frontEnd);

    // The redraw rule: a program rejected for its own sound is drawn anew; a duplicate is not,
    // since it depends on the programs before it, and a program's bytes depend only on its own
    // draws.
    static bool needsRedraw(const WorkerClient::Program& render);
    static bool isBad(const WorkerClient::Program& render);
    static bool isDuplicate(const WorkerClient::Program& render);

    // A diverse run: every program drawn `factor` times (2 to 16; 0 or 1 is off), the most
    // different good candidates kept (DiverseChoice); the seed repeats the choice.
    void setDiverse(int factor, std::uint64_t seed);
    int diverseFactor() const { return diverse; }

    Outcome draw(QList<RunProgram>& batch);
    // Renders and judges the batch (drawing anew what needsRedraw), then judges near-duplicates
    // against every program kept before in the run.
    Outcome listen(QList<RunProgram>& batch);
    Outcome write(QList<RunFile>& files, const QList<RunProgram>& batch);
    Outcome verify(QList<RunFile>& files, const QList<RunProgram>& batch);
    // Sets keep: false for a file holding a bad program unless keepBad, or not read back as
    // written unless keepUnverified.
    void decide(QList<RunFile>& files, const QList<RunProgram>& batch, bool keepBad,
                bool keepUnverified);
    // Saves the files kept, in order.
    Outcome save(QList<RunFile>& files);

    const Totals& totals() const { return sums; }
    QString reason() const { return failure; }

    // Every program after the first sounds as the first does.
    bool allSame() const;
    // "All 30 programs sound the same: ...", when they do.
    QString allSameText() const;

private:
    Outcome fail(const QString& why);
    Outcome listenEach(QList<RunProgram>& batch);
    Outcome listenDiverse(QList<RunProgram>& batch);
    // The one place near-duplicates are judged, in the batch's order.
    // A program near one in `earlier` (the run's, for candidates) is a duplicate too.
    void judgeNear(QList<RunProgram>& batch, NearDuplicates& kept,
                   const NearDuplicates* earlier = nullptr);

    GenerationSteps& steps;
    Totals sums;
    QString failure;
    NearDuplicates near;
    int diverse = 0;
    std::uint64_t diverseSeed = 0;
    // The features of the programs a diverse run kept, the latest kMaxChosenBefore.
    static constexpr int kMaxChosenBefore = 4096;
    QList<QList<double>> chosenBefore;
};
