#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Asks whether to write a program file, a bank or several program files, and for the last two how
// many programs. exec() answers -1 for cancel, 0 for a program, otherwise the number of programs;
// isProgramFiles() tells several program files from a bank.
class FileTypeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FileTypeDialog(QWidget* parent = nullptr);

    bool isProgramFiles() const;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void ProcessOk();
    void ProcessCancel();

private:
    void updateControls();

    QRadioButton* programRadio;
    QRadioButton* bankRadio;
    QRadioButton* programFilesRadio;
    QLabel* programCountLabel;
    QSpinBox* programCountSpin;
    QPushButton* nextButton;
    QPushButton* cancelButton;
    QGroupBox* fileTypeGroup;
};
