/*
 * Edits table cells through QItemDelegate, which makes the editor, fills it from the model and
 * writes the value back; only the editor's placement is set here.
 */
#include "paramvaluedelegate.h"

ParamValueDelegate::ParamValueDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* ParamValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    return QItemDelegate::createEditor(parent, option, index);
}

void ParamValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QItemDelegate::setEditorData(editor, index);
}

void ParamValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QItemDelegate::setModelData(editor, model, index);
}

void ParamValueDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const
{
    // The editor takes the cell's whole rectangle, so it covers the value being edited.
    editor->setGeometry(option.rect);
}
