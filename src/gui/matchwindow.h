#pragma once

// Import → "Match a sound…": the search for the programs of the header's plug-in that sound
// closest to a target, as it runs: the target and the best program to play at one loudness, the
// best distance against the renders spent, the renders on the sound map with the target as a
// star, Stop, and "Keep the best…", which writes the best programs as program files read back as
// every file is. The search runs on a worker thread of its own: the window stays responsive.

#include "matchrun.h"
#include "programgate.h"
#include "soundfeatures.h"
#include "targetsound.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class MatchCurveView;
class ProgramPlayer;
class QLabel;
class QProgressBar;
class QPushButton;
class SoundMapView;

class MatchWindow : public QDialog
{
    Q_OBJECT
public:
    // setup.target is taken from target; features: the target's, for the map's star.
    MatchWindow(const TargetSound& target, const std::optional<SoundFeatures>& features,
                MatchRun::Setup setup, QWidget* parent = nullptr);

    // Asks for the target sound and the search's settings, then makes the window for the
    // plug-in at pluginPath searching the recipe's free rows; null when the user cancelled or
    // the target cannot be read (after a box that names the file and why).
    static MatchWindow* ask(QWidget* parent, const QString& pluginPath, const Recipe& recipe,
                            std::uint64_t seed, const QString& folder);
    ~MatchWindow() override;

    // Writes the programs chosen (the owner's generation, which reads them back).
    void setKeeping(const std::function<void(const QList<AuditionEntry>& programs)>& keep);

    void start();
    void stop();
    bool isRunning() const;
    void playTarget();
    void playBest();
    // Asks how many of the best, then hands them to the owner.
    void keepBest();

    int renders() const { return spent; }
    const QList<MatchRun::Best>& best() const { return bestPrograms; }
    // The programs on the map, a row each: every render the search compared.
    int mapRows() const { return int(mapped.size()); }
    QString status() const;
    // The best programs as the owner writes them, closest first.
    QList<AuditionEntry> bestEntries(int count) const;

signals:
    void ended(MatchRun::Outcome outcome);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showProgress(const MatchRun::Progress& progress);
    void showEnd(MatchRun::Outcome outcome, const QString& reason);
    void updateMap();
    void updateButtons();
    void playRender(int render);

    TargetSound targetSound;
    MatchRun::Setup setup;
    MatchRun* run;
    std::unique_ptr<ProgramPlayer> player;
    std::function<void(const QList<AuditionEntry>&)> keeping;

    QLabel* targetLabel;
    QLabel* bestLabel;
    QLabel* statusLabel;
    QProgressBar* progressBar;
    QPushButton* playTargetButton;
    QPushButton* playBestButton;
    QPushButton* stopButton;
    QPushButton* keepButton;
    MatchCurveView* curve;
    SoundMapView* map;
    QTimer mapTimer;

    int spent = 0;
    bool finished = false;
    QString endText;
    QList<MatchRun::Best> bestPrograms;
    QList<MatchRun::Rendered> mapped; // the renders with features, in render order
};
