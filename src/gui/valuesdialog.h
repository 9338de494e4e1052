#pragma once

#include "parammanager.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

// Asks for a mode and its values at once: min and max, or mid and dev, or val. It opens on the
// settings of one row, and switching the mode shows that row's values for the new mode.
class ValuesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ValuesDialog(const RowSettings& row, QWidget* parent = nullptr);

    int mode() const;
    float first() const;
    float second() const;
    // Whether the user changed the mode, the first or the second value; a value shown anew by a
    // change of mode is the row's, not the user's.
    bool modeEdited() const;
    bool firstEdited() const;
    bool secondEdited() const;

private:
    void showMode(int mode);

    RowSettings start;
    QComboBox* modeBox;
    QLabel* firstLabel;
    QLabel* secondLabel;
    QDoubleSpinBox* firstBox;
    QDoubleSpinBox* secondBox;
    int startMode = Uniform;
    bool showing = false;
    bool firstTouched = false;
    bool secondTouched = false;
};
