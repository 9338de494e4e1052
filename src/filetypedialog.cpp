/*
 * Builds a modal choice between a program file and a bank, and packs the answer into the dialog's
 * result code. The constructor wires the bank button to the count field, and the slots end the
 * dialog through done(): the count for a bank, 0 for a program, -1 for cancel. Callers must test
 * for -1 before using the result as a count.
 */
#include "filetypedialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

FileTypeDialog::FileTypeDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("File type"));

    fileTypeGroup = new QGroupBox(tr("File Type"), this);
    programCountLabel = new QLabel(tr("Number of programs:"), fileTypeGroup);
    programCountSpin = new QSpinBox(fileTypeGroup);
    // Both radio buttons share fileTypeGroup as parent, which makes them exclude each other.
    programRadio = new QRadioButton(tr("program preset file (.fxp)"), fileTypeGroup);
    bankRadio = new QRadioButton(tr("bank preset file (.fxb)"), fileTypeGroup);
    nextButton = new QPushButton(tr("&Next"), fileTypeGroup);
    cancelButton = new QPushButton(tr("&Cancel"), fileTypeGroup);

    auto* groupLayout = new QGridLayout(fileTypeGroup);
    groupLayout->addWidget(programRadio, 0, 0);
    groupLayout->addWidget(bankRadio, 1, 0);
    groupLayout->addWidget(programCountLabel, 2, 0);
    groupLayout->addWidget(programCountSpin, 2, 1);

    auto* dialogLayout = new QGridLayout(this);
    dialogLayout->addWidget(fileTypeGroup, 0, 0, 1, 2);
    dialogLayout->addWidget(nextButton, 1, 0);
    dialogLayout->addWidget(cancelButton, 1, 1);
    dialogLayout->setSizeConstraint(QLayout::SetFixedSize);

    // Selected before the connections, so the count field starts enabled with the bank.
    bankRadio->setChecked(true);

    // The step of 10 binds only the arrows: a typed 37 is accepted and returned as it is.
    programCountSpin->setRange(10, 100);
    programCountSpin->setSingleStep(10);
    programCountSpin->setValue(10);

    connect(bankRadio, &QRadioButton::toggled, programCountSpin, &QSpinBox::setEnabled);
    connect(bankRadio, &QRadioButton::toggled, programCountLabel, &QLabel::setEnabled);
    connect(nextButton, &QPushButton::clicked, this, &FileTypeDialog::ProcessOk);
    connect(cancelButton, &QPushButton::clicked, this, &FileTypeDialog::ProcessCancel);
}

// Escape and the window's close button end here; the toolkit's own code would be 0, which the
// caller reads as a program file.
void FileTypeDialog::reject()
{
    done(-1);
}

void FileTypeDialog::ProcessOk()
{
    // The range starts at 10, so a bank's count can never be mistaken for the 0 of a program file.
    done(bankRadio->isChecked() ? programCountSpin->value() : 0);
}

void FileTypeDialog::ProcessCancel()
{
    done(-1);
}
