/*
 * Asks how many renders a search may spend and which MIDI note to play. The constructor ties the
 * check box to the note box, and the getters read the widgets directly, so they hold the user's
 * choice once exec() has returned. Ticking the box makes the target's pitch win over the number
 * entered.
 */
#include "matchsetupdialog.h"

#include "matchsearch.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

MatchSetupDialog::MatchSetupDialog(const QString& targetText, int targetNote, QWidget* parent)
    : QDialog(parent), pitchNote(targetNote)
{
    setWindowTitle(tr("Match a sound"));
    auto* target = new QLabel(targetText, this);
    target->setWordWrap(true);

    budgetSpin = new QSpinBox(this);
    budgetSpin->setObjectName(QStringLiteral("budget"));
    budgetSpin->setRange(1, 1000000);
    budgetSpin->setSingleStep(100);
    budgetSpin->setValue(MatchSearch::kDefaultBudget);
    budgetSpin->setGroupSeparatorShown(true);
    budgetSpin->setToolTip(tr("Renders the search may spend, the failed ones too"));

    noteSpin = new QSpinBox(this);
    noteSpin->setObjectName(QStringLiteral("note"));
    noteSpin->setRange(0, 127);
    noteSpin->setValue(MatchSearch::kDefaultNote);
    noteSpin->setToolTip(tr("The MIDI note a synth plays (60 is middle C)"));
    followBox = new QCheckBox(tr("Follow the target's pitch"), this);
    followBox->setObjectName(QStringLiteral("followPitch"));
    if (targetNote >= 0) {
        followBox->setToolTip(tr("Play the target's own pitch: MIDI note %1").arg(targetNote));
    } else {
        // With targetNote at -1 the box cannot be ticked, so note() does not return that -1.
        followBox->setEnabled(false);
        followBox->setToolTip(tr("The target has no pitch that can be heard"));
    }
    // Ticking overwrites the number entered, and unticking does not bring it back: with 60 entered
    // and a target at 57, the box shows 57 and still shows it when it can be edited again.
    connect(followBox, &QCheckBox::toggled, noteSpin, [this](bool on) {
        noteSpin->setEnabled(!on);
        if (on)
            noteSpin->setValue(pitchNote);
    });

    auto* form = new QFormLayout;
    form->addRow(tr("Renders:"), budgetSpin);
    form->addRow(tr("Note:"), noteSpin);
    form->addRow(QString(), followBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the label changes; the button keeps its accept role, so the connection below still
    // applies.
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Match"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(target);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

int MatchSetupDialog::budget() const
{
    return budgetSpin->value();
}

bool MatchSetupDialog::followsPitch() const
{
    return followBox->isChecked();
}

int MatchSetupDialog::note() const
{
    // Takes pitchNote itself, since the spin box would clamp it to 0 to 127.
    return followsPitch() ? pitchNote : noteSpin->value();
}
