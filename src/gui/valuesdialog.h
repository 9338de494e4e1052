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
    explicit ValuesDialog(const RowSettings& start, QWidget* parent = nullptr);

    int mode() const;
    float first() const;
    float second() const;

private:
    void showMode(int mode);

    RowSettings start;
    QComboBox* modeBox;
    QLabel* firstLabel;
    QLabel* secondLabel;
    QDoubleSpinBox* firstBox;
    QDoubleSpinBox* secondBox;
};
