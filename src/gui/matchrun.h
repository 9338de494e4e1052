#pragma once

// The window's sound search: MatchSearch driven on a WorkerThread of its own, each generation
// rendered on the worker's parallel slots, so that the window stays responsive for the minutes a
// search takes. After each generation it tells, through a queued call, what the window shows:
// the best distance against the renders spent, the renders' places on the map, the best programs
// with their sounds. Stop ends it between two generations, keeping the best so far.

#include "matchsearch.h"
#include "recipe.h"
#include "workerclient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <vector>

class WorkerThread;

class MatchRun : public QObject
{
    Q_OBJECT
public:
    // How many of the best programs the window keeps, with their sounds, for Play and Keep.
    static constexpr int kKeptPrograms = 20;

    struct Setup
    {
        QString pluginPath;
        Recipe recipe;
        std::vector<float> target; // mono, 48 kHz
        MatchSearch::Settings settings;
        int note = MatchSearch::kDefaultNote;
    };
    // One program of the best: its values, distance, which render found it, and its sound.
    struct Best
    {
        QList<float> values;
        double distance = 0.0;
        int render = 0;
        WorkerClient::Program sound;
    };
    // One render as the map shows it.
    struct Rendered
    {
        int render = 0;
        double distance = 0.0;        // infinity for a render that could not be compared
        WorkerClient::Program report; // without its signal
    };
    struct Progress
    {
        int renders = 0;
        int budget = 0;
        int freeRows = 0;
        std::vector<double> curve; // best distance after each render of this generation
        QList<Rendered> latest;    // this generation's renders
        QList<Best> best;          // closest first
    };
    enum class Outcome
    {
        Done,    // the budget is spent
        Stopped, // by Stop; the best so far is kept
        Failed,  // the reason says why
    };

    explicit MatchRun(QObject* parent = nullptr);
    ~MatchRun() override;

    // Starts the search; progressed() follows each generation and ended() its end.
    void start(const Setup& setup);
    void stop();
    bool isRunning() const { return running; }

signals:
    void progressed(const MatchRun::Progress& progress);
    void ended(MatchRun::Outcome outcome, const QString& reason);

private:
    void search(WorkerClient& client, const Setup& setup);

    // Owned; deleted by hand so that the search, which asks it, still finds it while it waits.
    WorkerThread* worker;
    bool running = false;
};

Q_DECLARE_METATYPE(MatchRun::Progress)
