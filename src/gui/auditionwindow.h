#pragma once

// The results of a generation that listened: every program with its verdict, flags, peak and
// RMS, a Play button each (normalized, so no program is louder than -1 dBFS at the speakers), the
// previews kept as WAV files on request, the read-back's finding and the worker's own words.

#include "generationhistory.h"
#include "programgate.h"

#include <QDialog>
#include <functional>
#include <memory>

class ProgramPlayer;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SoundMapView;
class QTableWidget;

class AuditionWindow : public QDialog
{
    Q_OBJECT
public:
    enum Column
    {
        ParentColumn,
        FileColumn,
        NameColumn,
        DrawsColumn,
        VerdictColumn,
        FlagsColumn,
        PeakColumn,
        RmsColumn,
        PlayColumn,
        // What each program sounds like; the header's context menu shows or hides each.
        LoudnessColumn,
        CentroidColumn,
        PitchColumn,
        FlatnessColumn,
        AttackColumn,
        LengthColumn,
        ColumnCount
    };
    // The bars show levels from kFloorDbfs to kCeilingDbfs.
    static constexpr double kFloorDbfs = -100.0;
    static constexpr double kCeilingDbfs = 20.0;

    // What the generation's owner does for the window: breed children of the parents' values
    // (false when none were made), and write the programs chosen.
    struct Breeding
    {
        std::function<bool(const QList<QList<float>>& parents, int count, double rate,
                           double amount, AuditionReport* children)>
            breed;
        std::function<void(const QList<AuditionEntry>& programs)> keep;
        // Stops the breed that runs: no generation follows.
        std::function<void()> stop;
    };

    explicit AuditionWindow(const AuditionReport& report, QWidget* parent = nullptr);
    ~AuditionWindow() override;

    // Without it the window only shows the generation it was made with.
    void setBreeding(const Breeding& owner);
    const GenerationHistory& generations() const { return history; }

    // The next generation from the programs marked, shown; false when none was made.
    bool breed();
    // The marked programs, or the whole generation when none is marked.
    void keepPrograms();
    void goBack();
    void goForward();
    void setMarked(int row, bool marked);

    void play(int row);
    // Writes NAME-001.wav, ... next to the preset; false, after a box, when one fails.
    bool keepPreviews();
    // Asks for a file and writes the sound map there as a PNG; false, after a box, when it fails.
    bool saveMapImage();

signals:
    // Another generation is shown (bred, or Back and Forward): the map of sounds follows it.
    void generationShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showGeneration();
    void updateButtons();
    // Space: every selected row marked, or unmarked when all of them were.
    void toggleSelectedMarks();
    void fillRow(int row);
    void fillFeatures(int row);
    void addFeatureColumns();
    // The names the files hold, program by program; empty where a file holds none (a bank chunk
    // names no programs) or cannot be read.
    QStringList storedNames() const;

    GenerationHistory history;
    AuditionReport report; // the generation shown
    Breeding breeding;
    bool busy = false; // a breed runs
    QTableWidget* table;
    QLabel* fileLabel;
    QWidget* breedBar;
    QLabel* generationLabel;
    QPushButton* backButton;
    QPushButton* forwardButton;
    QPushButton* breedButton;
    QPushButton* stopButton; // while a breed runs
    QDoubleSpinBox* rateSpin;
    QDoubleSpinBox* amountSpin;
    QPushButton* keepProgramsButton;
    QLabel* verificationLabel;
    SoundMapView* map;
    QPushButton* keepButton;
    QPushButton* detailsButton;
    QPlainTextEdit* detailsText;
    // Loaded on the first Play.
    std::unique_ptr<ProgramPlayer> player;
};
