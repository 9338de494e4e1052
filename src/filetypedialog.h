#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Asks whether to write a program file or a bank, and for a bank how many programs. exec()
// answers -1 for cancel, 0 for a program, otherwise the number of programs.
class FileTypeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FileTypeDialog(QWidget* parent = nullptr);

    void reject() override;

private slots:
    void ProcessOk();
    void ProcessCancel();

private:
    QRadioButton* programRadio;
    QRadioButton* bankRadio;
    QLabel* programCountLabel;
    QSpinBox* programCountSpin;
    QPushButton* nextButton;
    QPushButton* cancelButton;
    QGroupBox* fileTypeGroup;
};
