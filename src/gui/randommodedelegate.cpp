/*
 * Gives a table cell a drop-down editor whose list position is the value stored in the model.
 * createEditor() fills the list, setEditorData() selects the cell's value, and setModelData()
 * writes the chosen position back, through the TableEdits when one is set and straight into the
 * model otherwise.
 */
#include "randommodedelegate.h"

#include "parammanager.h"
#include "tableedits.h"

#include <QComboBox>
#include <QIcon>

RandomModeDelegate::RandomModeDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* RandomModeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const
{
    // Positions are the mode numbers.
    auto* editor = new QComboBox(parent);
    const QString names[] = {tr("uniform"), tr("normal"), tr("constant")};
    // names and kModeIconFiles are both indexed by mode, so the enumerators from Uniform to
    // Constant have to start at 0 and keep this order.
    for (int mode = Uniform; mode <= Constant; ++mode)
        editor->insertItem(mode, QIcon(QLatin1String(kModeIconFiles[mode])), names[mode],
                           QVariant());
    editor->installEventFilter(const_cast<RandomModeDelegate*>(this));
    return editor;
}

void RandomModeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Open at the row's own mode, so that committing the list unchanged keeps it.
    auto* comboBox = static_cast<QComboBox*>(editor);
    bool known = false;
    const int mode = index.model()->data(index, Qt::EditRole).toInt(&known);
    comboBox->setCurrentIndex(known && mode >= 0 && mode < comboBox->count() ? mode : 0);
}

void RandomModeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    const int mode = static_cast<QComboBox*>(editor)->currentIndex();
    // edits is a QPointer: it turns null when its target is destroyed, and the direct write takes
    // over.
    if (edits)
        edits->editCell(index, QVariant(mode));
    else
        model->setData(index, QVariant(mode), Qt::EditRole);
}

void RandomModeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

void RandomModeDelegate::setEdits(TableEdits* target)
{
    edits = target;
}
