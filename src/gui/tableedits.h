#pragma once

#include "parammanager.h"

#include <QList>
#include <QObject>

class QItemSelectionModel;
class QModelIndex;
class QUndoStack;
class QVariant;

// Every edit of the parameter table as one undoable step: the row operations on the selected rows,
// an edit of one cell (which, inside a selection, goes to every selected row), and varying every
// row around given values. The history belongs to the table that is shown: a rebuild of the rows
// (another entry made current, another header) clears it.
class TableEdits : public QObject
{
    Q_OBJECT
public:
    // The amount of variation a row is given around a value until the user sets another.
    static constexpr float kDefaultAmount = 0.1f;

    TableEdits(ParamManager* model, QItemSelectionModel* selection, QObject* parent = nullptr);
    ~TableEdits() override;

    QUndoStack* undoStack() const { return stack; }
    // The selected rows, ascending, each once.
    QList<int> selectedRows() const;

    float amount() const { return varyAmount; }
    void setAmount(float amount);

    void setMode(int mode);
    // The mode and the values it uses; for uniform the first value is the minimum and the second
    // the maximum (kept in order), for normal the centre and the deviation, for constant the value.
    void setValues(int mode, float first, float second);
    // As above for the fields the user changed only: a value not set stays each row's own (for the
    // new mode when the mode changes). Nothing changes when neither the mode nor a value is set.
    void setValues(int mode, float first, float second, bool setMode, bool setFirst,
                   bool setSecond);
    // Constant at the value the plug-in had.
    void keepPluginValue();
    // Normal around the value the plug-in had, deviating by the current amount.
    void varyAroundPluginValue();
    // Uniform from 0 to 1, as a new row.
    void reset();
    // The edit of one cell as the editors give it; inside a selection of several rows it goes to
    // each of them, by that row's mode.
    void editCell(const QModelIndex& index, const QVariant& value);
    // Every row with a value, normal around it by the current amount; rows past the values stay.
    void varyAround(const QList<float>& values, const QString& stepName);
    // Every row takes the mode and settings of its row of the learned table; rows past it stay.
    void learnTable(const Recipe& learned, const QString& stepName);

signals:
    // The selection or the table changed: the row operations may have become (un)available.
    void availabilityChanged();

private:
    // Pushes one step that gives rows their new settings, unless nothing would change.
    void apply(const QList<int>& rows, const QList<RowSettings>& after, const QString& name);
    template <typename Change> void changeSelected(const QString& name, Change change);

    ParamManager* model;
    QItemSelectionModel* selection;
    QUndoStack* stack;
    float varyAmount = kDefaultAmount;
};
