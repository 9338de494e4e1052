#include "randommodedelegate.h"

#include <QComboBox>
#include <QIcon>

RandomModeDelegate::RandomModeDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* RandomModeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex&) const
{
    // Positions are the mode numbers.
    auto* editor = new QComboBox(parent);
    editor->insertItem(0, QIcon(QStringLiteral(":/images/uniform.png")), tr("uniform"), QVariant());
    editor->insertItem(1, QIcon(QStringLiteral(":/images/normal.png")), tr("normal"), QVariant());
    editor->insertItem(2, QIcon(QStringLiteral(":/images/constant.png")), tr("constant"),
                       QVariant());
    editor->installEventFilter(const_cast<RandomModeDelegate*>(this));
    return editor;
}

void RandomModeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Open at the row's own mode, so that committing the list unchanged keeps it. The model shows
    // the mode by the same name the list uses.
    auto* comboBox = static_cast<QComboBox*>(editor);
    const int position = comboBox->findText(index.model()->data(index, Qt::DisplayRole).toString());
    comboBox->setCurrentIndex(position < 0 ? 0 : position);
}

void RandomModeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const
{
    const int mode = static_cast<QComboBox*>(editor)->currentIndex();
    model->setData(index, QVariant(mode), Qt::EditRole);
}

void RandomModeDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}
