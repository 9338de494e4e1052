/*
 * Edits one table cell as a number from 0 to 1: a spin box is created, filled from the model's
 * edit role and read back when the edit is committed. The result goes through the TableEdits
 * target when one is set, and straight to the model otherwise.
 */
#include "paramvaluedelegate.h"

#include "tableedits.h"

#include <QDoubleSpinBox>

ParamValueDelegate::ParamValueDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* ParamValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const
{
    auto* editor = new QDoubleSpinBox(parent);
    editor->setRange(0.0, 1.0);
    editor->setSingleStep(0.1);
    // Four decimals keep a setting such as 0.125 as it was typed.
    editor->setDecimals(4);
    editor->installEventFilter(const_cast<ParamValueDelegate*>(this));
    return editor;
}

void ParamValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const double value = index.model()->data(index, Qt::EditRole).toDouble();
    static_cast<QDoubleSpinBox*>(editor)->setValue(value);
}

void ParamValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    auto* spinBox = static_cast<QDoubleSpinBox*>(editor);
    // Text still being typed is turned into the value first; without this the box could hand back
    // the number from before the typing.
    spinBox->interpretText();
    // Narrowed to float and widened again, so the cell gets a number a float can hold: 0.1 is
    // stored as about 0.1000000015.
    const float value = float(spinBox->value());
    if (edits)
        edits->editCell(index, QVariant(double(value)));
    else
        model->setData(index, QVariant(double(value)), Qt::EditRole);
}

void ParamValueDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

void ParamValueDelegate::setEdits(TableEdits* target)
{
    edits = target;
}
