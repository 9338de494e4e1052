/*
 * Turns three radio buttons, a count and two check boxes into one exec() code, with the rest asked
 * through isProgramFiles(), listens() and makesDifferent(). A change of a radio, of the count's
 * text or of the listening box runs updateControls(), which derives from them what is enabled. The
 * setters preset the choice before exec(); the widgets keep their state between calls, so a dialog
 * used again opens as it was left.
 */
#include "filetypedialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

FileTypeDialog::FileTypeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("File type"));

    fileTypeGroup = new QGroupBox(tr("File Type"), this);
    programCountLabel = new QLabel(tr("Number of programs:"), fileTypeGroup);
    programCountSpin = new QSpinBox(fileTypeGroup);
    programRadio = new QRadioButton(tr("program preset file (.fxp)"), fileTypeGroup);
    bankRadio = new QRadioButton(tr("bank preset file (.fxb)"), fileTypeGroup);
    programFilesRadio = new QRadioButton(tr("several program files (.fxp)"), fileTypeGroup);
    listenCheck = new QCheckBox(tr("Listen and reject bad programs"), this);
    diverseCheck = new QCheckBox(tr("Make them different"), this);
    diverseCheck->setToolTip(tr("Draws four candidates for each program, listens to all and "
                                "keeps the most different good ones"));
    nextButton = new QPushButton(tr("&Next"), fileTypeGroup);
    cancelButton = new QPushButton(tr("&Cancel"), fileTypeGroup);

    auto* groupLayout = new QGridLayout(fileTypeGroup);
    groupLayout->addWidget(programRadio, 0, 0);
    groupLayout->addWidget(bankRadio, 1, 0);
    groupLayout->addWidget(programFilesRadio, 2, 0);
    groupLayout->addWidget(programCountLabel, 3, 0);
    groupLayout->addWidget(programCountSpin, 3, 1);

    auto* dialogLayout = new QGridLayout(this);
    dialogLayout->addWidget(fileTypeGroup, 0, 0, 1, 2);
    dialogLayout->addWidget(listenCheck, 1, 0, 1, 2);
    dialogLayout->addWidget(diverseCheck, 2, 0, 1, 2);
    dialogLayout->addWidget(nextButton, 3, 0);
    dialogLayout->addWidget(cancelButton, 3, 1);
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Set before the signals are connected, so these lines do not reach updateControls(); the call
    // at the constructor's end brings the other controls in line.
    bankRadio->setChecked(true);
    listenCheck->setChecked(false);
    listenCheck->setEnabled(false);
    diverseCheck->setChecked(false);
    connect(listenCheck, &QCheckBox::toggled, this, &FileTypeDialog::updateControls);

    programCountSpin->setRange(10, 100);
    programCountSpin->setSingleStep(10);
    programCountSpin->setValue(10);
    // Enter would first put the last valid count back and then press Next with it.
    programCountSpin->installEventFilter(this);

    for (QRadioButton* radio : {programRadio, bankRadio, programFilesRadio})
        connect(radio, &QRadioButton::toggled, this, &FileTypeDialog::updateControls);
    // The spin box tells only of accepted values; its editor tells of every keystroke.
    connect(programCountSpin->findChild<QLineEdit*>(), &QLineEdit::textChanged, this,
            &FileTypeDialog::updateControls);
    connect(nextButton, &QPushButton::clicked, this, &FileTypeDialog::ProcessOk);
    connect(cancelButton, &QPushButton::clicked, this, &FileTypeDialog::ProcessCancel);
    updateControls();
}

void FileTypeDialog::preferProgramFilesFor(int programs)
{
    // With the spin box at 10, a plug-in of 1 program selects several files, and one of 10 or more
    // leaves the choice alone; nothing here selects the bank again.
    if (programs >= 0 && programs < programCountSpin->value())
        programFilesRadio->setChecked(true);
}

bool FileTypeDialog::isProgramFiles() const
{
    return programFilesRadio->isChecked();
}

void FileTypeDialog::setListeningPossible(bool possible)
{
    // Ticks the box only when it goes from off to on, so a user who unticked it with a library
    // loaded finds it still unticked at the next call.
    if (possible && !listenCheck->isEnabled())
        listenCheck->setChecked(true);
    if (!possible)
        listenCheck->setChecked(false);
    listenCheck->setEnabled(possible);
    // The tick above is set while the box is still disabled, when listens() is false; only this
    // later call lets diverseCheck follow.
    updateControls();
}

bool FileTypeDialog::listens() const
{
    return listenCheck->isEnabled() && listenCheck->isChecked();
}

bool FileTypeDialog::makesDifferent() const
{
    return listens() && diverseCheck->isChecked();
}

void FileTypeDialog::setFixedCount(int count)
{
    // The range moves first: a count such as 3 lies outside the usual 10 to 100 and would be
    // raised to 10.
    programCountSpin->setRange(count, count);
    programCountSpin->setValue(count);
    programCountSpin->setReadOnly(true);
    programRadio->setEnabled(count == 1);
    if (count != 1 && programRadio->isChecked())
        bankRadio->setChecked(true);
    setListeningPossible(false);
    listenCheck->hide();
    diverseCheck->hide();
    updateControls();
}

// Escape and the window's close button end here; the toolkit's own code would be 0, which the
// caller reads as a program file.
void FileTypeDialog::reject()
{
    done(-1);
}

bool FileTypeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == programCountSpin && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !nextButton->isEnabled())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The count is taken only while the field shows an acceptable number, so that the number
// written is the number shown.
void FileTypeDialog::updateControls()
{
    const bool counted = !programRadio->isChecked();
    programCountSpin->setEnabled(counted);
    programCountLabel->setEnabled(counted);
    // A program file needs no count, so Next stays on even when the field holds unfinished text
    // such as 1.
    nextButton->setEnabled(!counted || programCountSpin->hasAcceptableInput());
    diverseCheck->setEnabled(listens());
}

void FileTypeDialog::ProcessOk()
{
    // 0 stands for the single program, which leaves the count itself as the code for the other
    // two: a bank of 20 ends with 20. An unfinished count ends nothing and the dialog stays open.
    if (programRadio->isChecked())
        done(0);
    else if (programCountSpin->hasAcceptableInput())
        done(programCountSpin->value());
}

void FileTypeDialog::ProcessCancel()
{
    done(-1);
}
