#pragma once

// Import → "Match a sound…", once the target is read: how many renders the search may spend and
// which note a synth plays, a fixed one or the target's own pitch.

#include <QDialog>

class QCheckBox;
class QSpinBox;

class MatchSetupDialog : public QDialog
{
    Q_OBJECT
public:
    // targetText: the target as the dialog names it; targetNote: its pitch as a MIDI note, or -1
    // when it has none that can be heard.
    MatchSetupDialog(const QString& targetText, int targetNote, QWidget* parent = nullptr);

    int budget() const;
    bool followsPitch() const;
    // The note a synth plays: the target's when following it.
    int note() const;

private:
    QSpinBox* budgetSpin;
    QCheckBox* followBox;
    QSpinBox* noteSpin;
    int pitchNote;
};
