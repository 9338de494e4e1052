/*
 * Two spin boxes serve three modes: showMode() labels them for the mode, fills them from the row
 * in start and hides the second for constant. As start is not altered, values typed in one mode
 * are lost on a switch, and coming back shows the row's again. The flag showing tells values set
 * by the program from the user's, which is what firstEdited() and secondEdited() report.
 */
#include "valuesdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* valueBox(QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(0.0, 1.0);
    // The box rounds what it is given: 0.123456 becomes 0.1235. An untouched box can thus differ
    // slightly from the row, and the edited flags tell the two cases apart.
    box->setDecimals(4);
    box->setSingleStep(0.1);
    return box;
}

} // namespace

ValuesDialog::ValuesDialog(const RowSettings& row, QWidget* parent)
    : QDialog(parent), start(row), modeBox(new QComboBox(this)), firstLabel(new QLabel(this)),
      secondLabel(new QLabel(this)), firstBox(valueBox(this)), secondBox(valueBox(this))
{
    setWindowTitle(tr("Set the values"));
    // An item's index is used as the mode's number, here and in mode(), so the items must be added
    // in the order of the mode values.
    modeBox->addItem(QIcon(QLatin1String(kModeIconFiles[Uniform])), tr("uniform"));
    modeBox->addItem(QIcon(QLatin1String(kModeIconFiles[Normal])), tr("normal"));
    modeBox->addItem(QIcon(QLatin1String(kModeIconFiles[Constant])), tr("constant"));

    auto* form = new QFormLayout;
    form->addRow(tr("random mode"), modeBox);
    form->addRow(firstLabel, firstBox);
    form->addRow(secondLabel, secondBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(modeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ValuesDialog::showMode);
    // A row of unknown mode opens as a new row would.
    const int mode = start.mode >= Uniform && start.mode <= Constant ? start.mode : Uniform;
    // The corrected mode is kept, so that a row of unknown mode shown as uniform does not count as
    // edited.
    startMode = mode;
    modeBox->setCurrentIndex(mode);
    // The box already stands at index 0 after its first item, so a uniform row causes no change
    // signal and the fields would stay unfilled without this call. For the other modes it repeats
    // the same filling.
    showMode(mode);
    connect(firstBox, &QDoubleSpinBox::valueChanged, this, [this] { firstTouched |= !showing; });
    connect(secondBox, &QDoubleSpinBox::valueChanged, this, [this] { secondTouched |= !showing; });
}

bool ValuesDialog::modeEdited() const
{
    // Compares instead of remembering: a mode changed and then changed back is not an edit.
    return mode() != startMode;
}

bool ValuesDialog::firstEdited() const
{
    return firstTouched;
}

bool ValuesDialog::secondEdited() const
{
    return secondTouched;
}

int ValuesDialog::mode() const
{
    return modeBox->currentIndex();
}

float ValuesDialog::first() const
{
    return float(firstBox->value());
}

float ValuesDialog::second() const
{
    return float(secondBox->value());
}

void ValuesDialog::showMode(int mode)
{
    // setValue() emits valueChanged at once, so the flag has to be up before the boxes are filled
    // and down only after.
    showing = true;
    firstTouched = false;
    secondTouched = false;
    switch (mode) {
    case Normal:
        firstLabel->setText(tr("mid:"));
        secondLabel->setText(tr("dev:"));
        firstBox->setValue(start.mid);
        secondBox->setValue(start.dev);
        break;
    case Constant:
        firstLabel->setText(tr("val:"));
        // The second box is not loaded, so second() gives whatever the box last held.
        firstBox->setValue(start.val);
        break;
    default:
        firstLabel->setText(tr("min:"));
        secondLabel->setText(tr("max:"));
        firstBox->setValue(start.min);
        secondBox->setValue(start.max);
        break;
    }
    // Constant has one value only.
    secondLabel->setVisible(mode != Constant);
    secondBox->setVisible(mode != Constant);
    showing = false;
}
