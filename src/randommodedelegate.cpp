#include "randommodedelegate.h"

RandomModeDelegate::RandomModeDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* RandomModeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    return QItemDelegate::createEditor(parent, option, index);
}

void RandomModeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QItemDelegate::setEditorData(editor, index);
}

void RandomModeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QItemDelegate::setModelData(editor, model, index);
}

void RandomModeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
