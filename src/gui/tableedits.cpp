/*
 * Each edit works out complete new settings for a list of rows and hands both to apply(), which
 * adds the old settings and pushes a SetRowsCommand; the model is written only by that command.
 * Operations on the selection share changeSelected(), while editCell(), varyAround() and
 * learnTable() choose their rows themselves. The lists of rows and settings run in parallel: entry
 * i of each belongs to the same row.
 */
#include "tableedits.h"

#include <QItemSelectionModel>
#include <QUndoCommand>
#include <QUndoStack>
#include <algorithm>
#include <cmath>

namespace {

// One step: rows given new settings, and their settings before, to go back.
class SetRowsCommand : public QUndoCommand
{
public:
    // Whole settings are kept, not just the field that changed, so that undoing a reset also
    // brings back the values of modes the row was not using. The three lists must be of equal
    // length.
    SetRowsCommand(ParamManager* table, QList<int> changed, QList<RowSettings> old,
                   QList<RowSettings> now, const QString& name)
        : QUndoCommand(name), model(table), rows(std::move(changed)), before(std::move(old)),
          after(std::move(now))
    {
    }
    void redo() override { model->setSettings(rows, after); }
    void undo() override { model->setSettings(rows, before); }

private:
    ParamManager* model;
    QList<int> rows;
    QList<RowSettings> before;
    QList<RowSettings> after;
};

float unitClamped(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

TableEdits::TableEdits(ParamManager* table, QItemSelectionModel* selected, QObject* parent)
    : QObject(parent), model(table), selection(selected), stack(new QUndoStack(this))
{
    // Steps name rows by number: once the rows are rebuilt they would edit another table.
    connect(model, &QAbstractItemModel::modelReset, stack, &QUndoStack::clear);
    connect(model, &QAbstractItemModel::rowsInserted, stack, &QUndoStack::clear);
    connect(model, &QAbstractItemModel::rowsRemoved, stack, &QUndoStack::clear);
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            &TableEdits::availabilityChanged);
    // Slots run in the order they were connected, so the history is already empty when listeners
    // hear of the new table.
    connect(model, &QAbstractItemModel::modelReset, this, &TableEdits::availabilityChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TableEdits::availabilityChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TableEdits::availabilityChanged);
}

TableEdits::~TableEdits() = default;

QList<int> TableEdits::selectedRows() const
{
    QList<int> rows;
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    // Ranges can name a row more than once: rows 2 to 4 in one column and 3 to 5 in another give
    // 2, 3, 4, 3, 4, 5, which becomes 2, 3, 4, 5. Sorting comes first because std::unique drops
    // only equal neighbours, and editCell() searches the result by halves.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // A view may keep a selection a shrink has not yet reached.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row >= model->rowCount(); }),
               rows.end());
    return rows;
}

void TableEdits::setAmount(float amount)
{
    // An infinite amount or NaN leaves the former one in force; 1.5 is taken as 1.
    if (std::isfinite(amount))
        varyAmount = unitClamped(amount);
}

// Change receives a copy of the row's settings to alter and the plug-in's parameter at the same
// index, so the recipe needs an entry for each row of the model. Nothing reaches the model until
// apply().
template <typename Change> void TableEdits::changeSelected(const QString& name, Change change)
{
    const QList<int> rows = selectedRows();
    QList<RowSettings> after;
    after.reserve(rows.size());
    for (int row : rows) {
        RowSettings s = model->settings(row);
        change(s, model->recipe().params[row]);
        after.append(s);
    }
    apply(rows, after, name);
}

void TableEdits::setMode(int mode)
{
    if (mode < Uniform || mode > Constant)
        return;
    // Only the mode changes: a row sent from uniform to normal and back finds its old minimum and
    // maximum.
    changeSelected(tr("Set the mode"),
                   [mode](RowSettings& s, const paramStruct&) { s.mode = mode; });
}

void TableEdits::setValues(int mode, float first, float second)
{
    setValues(mode, first, second, true, true, true);
}

void TableEdits::setValues(int mode, float first, float second, bool setMode, bool setFirst,
                           bool setSecond)
{
    if (mode < Uniform || mode > Constant || !std::isfinite(first) || !std::isfinite(second))
        return;
    // A constant has no second value. Clearing the flag before the next check makes a request for
    // the second value alone end without a step.
    if (mode == Constant)
        setSecond = false;
    if (!setMode && !setFirst && !setSecond)
        return;
    first = unitClamped(first);
    second = unitClamped(second);
    changeSelected(tr("Set the values"), [=](RowSettings& s, const paramStruct&) {
        s.mode = mode;
        if (mode == Uniform) {
            if (setFirst)
                s.min = first;
            if (setSecond)
                s.max = second;
            // Setting one end alone can cross the row's other end: with 0.2 to 0.6 and a new first
            // value of 0.8, the row becomes 0.6 to 0.8.
            if (s.min > s.max)
                std::swap(s.min, s.max);
        } else if (mode == Normal) {
            if (setFirst)
                s.mid = first;
            if (setSecond)
                s.dev = second;
        } else if (setFirst) {
            s.val = first;
        }
    });
}

void TableEdits::keepPluginValue()
{
    changeSelected(tr("Keep the plug-in's value"), [](RowSettings& s, const paramStruct& p) {
        s.mode = Constant;
        s.val = unitClamped(p.now);
    });
}

void TableEdits::varyAroundPluginValue()
{
    const float dev = varyAmount;
    changeSelected(tr("Vary around the plug-in's value"),
                   [dev](RowSettings& s, const paramStruct& p) {
                       s.mode = Normal;
                       s.mid = unitClamped(p.now);
                       s.dev = dev;
                   });
}

void TableEdits::reset()
{
    // The whole struct is replaced, so the values of the other modes return to their defaults as
    // well.
    changeSelected(tr("Reset"), [](RowSettings& s, const paramStruct&) { s = RowSettings(); });
}

void TableEdits::editCell(const QModelIndex& index, const QVariant& value)
{
    // An index of another model, such as a proxy, would carry row numbers that mean other rows
    // here.
    if (!index.isValid() || index.model() != model || index.row() >= model->rowCount())
        return;
    // With rows 2 to 4 selected, an edit in row 3 goes to all three, and one in row 7 to row 7
    // alone.
    QList<int> rows = selectedRows();
    // An edit outside the selection is an edit of its own row only.
    if (!std::binary_search(rows.cbegin(), rows.cend(), index.row()))
        rows = {index.row()};
    QList<RowSettings> after;
    after.reserve(rows.size());
    for (int row : rows)
        after.append(ParamManager::editedSettings(model->settings(row), index.column(), value));
    apply(rows, after, index.column() == 1 ? tr("Set the mode") : tr("Set the values"));
}

void TableEdits::varyAround(const QList<float>& values, const QString& stepName)
{
    QList<int> rows;
    QList<RowSettings> after;
    // The shorter side sets the limit: five values on eight rows touch rows 0 to 4.
    const int count = int(std::min<qsizetype>(values.size(), model->rowCount()));
    for (int row = 0; row < count; ++row) {
        // A value that is no number leaves its row as it was.
        if (!std::isfinite(values[row]))
            continue;
        RowSettings s = model->settings(row);
        s.mode = Normal;
        s.mid = unitClamped(values[row]);
        s.dev = varyAmount;
        // Row and settings are appended together, so a skipped row is missing from both lists and
        // the pairs stay matched.
        rows.append(row);
        after.append(s);
    }
    apply(rows, after, stepName);
}

void TableEdits::learnTable(const Recipe& learned, const QString& stepName)
{
    QList<int> rows;
    QList<RowSettings> after;
    const int count = int(std::min<qsizetype>(learned.params.size(), model->rowCount()));
    for (int row = 0; row < count; ++row) {
        const paramStruct& p = learned.params.at(row);
        rows.append(row);
        // The fields are filled by position, so this order has to follow the declaration of
        // RowSettings.
        after.append(RowSettings{p.mode, p.min, p.max, p.mid, p.dev, p.val});
    }
    apply(rows, after, stepName);
}

void TableEdits::apply(const QList<int>& rows, const QList<RowSettings>& after, const QString& name)
{
    // The old settings must be read before the push, while the model still holds them. Comparing
    // them with the new ones keeps an edit without effect, such as resetting rows already at the
    // defaults, out of the history.
    QList<RowSettings> before;
    before.reserve(rows.size());
    for (int row : rows)
        before.append(model->settings(row));
    if (rows.isEmpty() || before == after)
        return;
    // push() runs redo(), which makes the change.
    stack->push(new SetRowsCommand(model, rows, std::move(before), after, name));
}
