#pragma once

// The results of a generation that listened: every program with its verdict, flags, peak and
// RMS, a Play button each (normalized, so no program is louder than -1 dBFS at the speakers), the
// previews kept as WAV files on request, the read-back's finding and the worker's own words.

#include "programgate.h"

#include <QDialog>
#include <memory>

class Playback;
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
        FileColumn,
        NameColumn,
        DrawsColumn,
        VerdictColumn,
        FlagsColumn,
        PeakColumn,
        RmsColumn,
        PlayColumn,
        ColumnCount
    };
    // The bars show levels from kFloorDbfs to kCeilingDbfs.
    static constexpr double kFloorDbfs = -100.0;
    static constexpr double kCeilingDbfs = 20.0;

    explicit AuditionWindow(const AuditionReport& report, QWidget* parent = nullptr);
    ~AuditionWindow() override;

    void play(int row);
    // Writes NAME-001.wav, ... next to the preset; false, after a box, when one fails.
    bool keepPreviews();
    // Asks for a file and writes the sound map there as a PNG; false, after a box, when it fails.
    bool saveMapImage();

private:
    void fillRow(int row);
    // The names the files hold, program by program; empty where a file holds none (a bank chunk
    // names no programs) or cannot be read.
    QStringList storedNames() const;

    AuditionReport report;
    QTableWidget* table;
    QLabel* verificationLabel;
    SoundMapView* map;
    QPushButton* keepButton;
    QPushButton* detailsButton;
    QPlainTextEdit* detailsText;
    // Loaded on the first Play.
    std::unique_ptr<Playback> playback;
};
