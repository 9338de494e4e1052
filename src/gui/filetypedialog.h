#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Asks whether to write a program file, a bank or several program files, and for the last two how
// many programs. exec() answers -1 for cancel, 0 for a program, otherwise the number of programs;
// isProgramFiles() tells several program files from a bank; listens() whether every program is to
// be rendered and judged through the plug-in first.
class FileTypeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FileTypeDialog(QWidget* parent = nullptr);

    bool isProgramFiles() const;
    // Selects several program files when the plug-in keeps fewer programs than the count shown,
    // since a bank could not hold them; an unknown count (negative) changes nothing.
    void preferProgramFilesFor(int programs);
    // Listening needs the plug-in's library: without one the box is off and cannot be turned on.
    // It turns on again each time a header with a library follows one without.
    void setListeningPossible(bool possible);
    bool listens() const;
    // "Make them different": draw several candidates per program and keep the most different;
    // off by default, and only with listening.
    bool makesDifferent() const;
    // For programs chosen already (the results window's Keep): the count is theirs, a single
    // program file only for one, and nothing is listened to again.
    void setFixedCount(int count);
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
    QCheckBox* listenCheck;
    QCheckBox* diverseCheck;
};
