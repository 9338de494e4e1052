#pragma once

#include <QItemDelegate>
#include <QPointer>

class TableEdits;

// Edits the random-mode column of the parameter table with a list of the three modes.
class RandomModeDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit RandomModeDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Edits then go through these, as undoable steps that reach every selected row.
    void setEdits(TableEdits* edits);

private:
    QPointer<TableEdits> edits;
};
