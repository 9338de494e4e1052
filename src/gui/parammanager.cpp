/*
 * Serves a recipe to Qt views as a table of five columns, and turns cell edits back into changes
 * of its rows. Modes and values are stored once, in the recipe, and the row's mode decides which
 * of them the two value columns show, offer to an editor and accept. Those choices are made
 * separately for display, editing, storing and flags, so a change to one has to be matched in the
 * others. Row counts change only between Qt's begin and end calls, which keeps attached views in
 * step. Random values are drawn from the same rows, with a generator seeded at construction.
 */
#include "parammanager.h"

#include "kelrandom.h"

#include <QIcon>
#include <QTime>

namespace {

QString valueText(const char* prefix, float value)
{
    QString number;
    number.setNum(double(value), 'g', 6);
    return QLatin1String(prefix) + number;
}

// What an editor starts from: the mode number, or the value the cell shows, as a number.
QVariant editValue(const paramStruct& p, int column)
{
    // An unknown mode leaves the editor without a starting value, in the mode column too.
    if (p.mode < Uniform || p.mode > Constant)
        return {};
    switch (column) {
    case 1:
        return int(p.mode);
    case 2:
        return double(p.mode == Uniform ? p.min : p.mode == Normal ? p.mid : p.val);
    case 3:
        if (p.mode == Constant)
            return {};
        return double(p.mode == Uniform ? p.max : p.dev);
    default:
        return {};
    }
}

} // namespace

ParamManager::ParamManager(QObject* parent)
    : QAbstractTableModel(parent), randomGenerator(std::make_unique<KelRandom>())
{
    // The seed is the number of seconds since midnight, 0 to 86399.
    randomGenerator->initSeed(QTime(0, 0).secsTo(QTime::currentTime()));
    // The mode number indexes both the file list and the icon array, so a further mode needs an
    // entry in each.
    for (int mode = Uniform; mode <= Constant; ++mode)
        modeIcons[mode] = QIcon(QLatin1String(kModeIconFiles[mode]));
}

// Defined here because deleting through the unique_ptr needs the complete KelRandom.
ParamManager::~ParamManager() = default;

// The plug-in's value as it shows it, with its unit; some plug-ins pad it with blanks.
QString ParamManager::pluginText(const paramStruct& p)
{
    const QString display = p.display.trimmed();
    const QString label = p.label.trimmed();
    // The blank goes in only between two non-empty parts: "0.50 " and "dB" give "0.50 dB", while a
    // lone value or unit stays without one.
    if (label.isEmpty() || display.isEmpty())
        return display + label;
    return display + QLatin1Char(' ') + label;
}

int ParamManager::rowCount(const QModelIndex& parent) const
{
    // A table: no row has children.
    return parent.isValid() ? 0 : rows.size();
}

int ParamManager::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ParamManager::data(const QModelIndex& index, int role) const
{
    // A view may still hold an index of a row that a rebuild has dropped: treat it as invalid.
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const paramStruct& p = rows.params[index.row()];

    if (role == Qt::DecorationRole) {
        // The range check also guards the array index, since a row's mode is a plain number.
        if (index.column() == 1 && p.mode >= Uniform && p.mode <= Constant)
            return modeIcons[p.mode];
        return {};
    }
    if (role == Qt::EditRole)
        return editValue(p, index.column());
    if (role == Qt::ToolTipRole) {
        if (index.column() == kPluginColumn && !pluginText(p).isEmpty())
            return QString::number(double(p.now), 'g', 6);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};

    switch (index.column()) {
    case 0:
        return p.name;
    case 1:
        switch (p.mode) {
        case Uniform:
            return tr("uniform");
        case Normal:
            return tr("normal");
        case Constant:
            return tr("constant");
        }
        // A mode outside the three ends up at the empty value below.
        break;
    case 2:
        switch (p.mode) {
        case Uniform:
            return valueText("min: ", p.min);
        case Normal:
            return valueText("mid: ", p.mid);
        case Constant:
            return valueText("val: ", p.val);
        }
        break;
    case 3:
        switch (p.mode) {
        case Uniform:
            return valueText("max: ", p.max);
        case Normal:
            return valueText("dev: ", p.dev);
        case Constant:
            return QStringLiteral(" ");
        }
        break;
    case kPluginColumn:
        return pluginText(p);
    }
    return {};
}

bool ParamManager::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rows.size() || role != Qt::EditRole)
        return false;

    // The rules are applied to a copy of the settings; what the plug-in told of the row is not
    // touched.
    const RowSettings edited = editedSettings(settings(index.row()), index.column(), value);
    paramStruct& p = rows.params[index.row()];
    p.mode = edited.mode;
    p.min = edited.min;
    p.max = edited.max;
    p.mid = edited.mid;
    p.dev = edited.dev;
    p.val = edited.val;
    // A new mode changes what the value cells of the row show, not only the mode cell.
    emit dataChanged(index, index.column() == 1 ? index.siblingAtColumn(3) : index);
    return true;
}

RowSettings ParamManager::editedSettings(RowSettings p, int column, const QVariant& value)
{
    // Text that is not a number reads as 0.
    const double v = value.toDouble();
    switch (column) {
    // Only the mode changes, so the values of the other modes are still there when the user
    // switches back.
    case 1:
        if (value.toInt() >= Uniform && value.toInt() <= Constant)
            p.mode = value.toInt();
        break;
    case 2:
        if (p.mode == Uniform)
            p.min = v > p.max ? p.max : float(v);
        else if (p.mode == Normal)
            p.mid = float(v);
        else if (p.mode == Constant)
            p.val = float(v);
        break;
    case 3:
        if (p.mode == Uniform)
            p.max = v < p.min ? p.min : float(v);
        else if (p.mode == Normal)
            p.dev = float(v);
        break;
    default:
        break;
    }
    return p;
}

RowSettings ParamManager::settings(int row) const
{
    // A row outside the table answers the defaults: uniform from 0 to 1.
    if (row < 0 || row >= rows.size())
        return {};
    const paramStruct& p = rows.params[row];
    return RowSettings{p.mode, p.min, p.max, p.mid, p.dev, p.val};
}

void ParamManager::setSettings(const QList<int>& rowList, const QList<RowSettings>& settingsList)
{
    // Surplus entries of the longer list are ignored.
    const int count = int(qMin(rowList.size(), settingsList.size()));
    int runStart = -1;
    int runEnd = -1;
    const auto announce = [this, &runStart, &runEnd] {
        if (runStart >= 0)
            emit dataChanged(index(runStart, 0), index(runEnd, columnCount() - 1));
    };
    for (int i = 0; i < count; ++i) {
        const int row = rowList[i];
        if (row < 0 || row >= rows.size())
            continue;
        const RowSettings& s = settingsList[i];
        paramStruct& p = rows.params[row];
        // Settings are stored as given, without the limits of editedSettings.
        p.mode = s.mode;
        p.min = s.min;
        p.max = s.max;
        p.mid = s.mid;
        p.dev = s.dev;
        p.val = s.val;
        // Rows 2, 3, 4, 7 announce 2 to 4, then 7. The test of runStart is needed for row 0, which
        // would otherwise seem to continue a run ending at -1.
        if (row != runEnd + 1 || runStart < 0) {
            announce();
            runStart = row;
        }
        runEnd = row;
    }
    // The last run has no later row to close it.
    announce();
}

QVariant ParamManager::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString("%1").arg(section + 1);
    switch (section) {
    case 0:
        return tr("name");
    case 1:
        return tr("random mode");
    case 2:
        return tr("val 1");
    case 3:
        return tr("val 2");
    case kPluginColumn:
        return tr("plug-in");
    default:
        return QString();
    }
}

Qt::ItemFlags ParamManager::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    // A constant has a single value, so its second value cell cannot be edited.
    if (index.column() == 0 || index.column() == kPluginColumn ||
        (index.column() == 3 && rows.params[index.row()].mode == Constant))
        return base;
    return base | Qt::ItemIsEditable;
}

void ParamManager::setParamNb(int count)
{
    count = qMax(0, count);
    const int now = rows.size();
    // Rows not yet filled by add() read as new rows rather than as undefined numbers.
    if (count > now) {
        // Both bounds are inclusive: growing from 3 rows to 5 inserts rows 3 to 4.
        beginInsertRows(QModelIndex(), now, count - 1);
        rows.params.resize(count, Recipe::newRow());
        endInsertRows();
    } else if (count < now) {
        beginRemoveRows(QModelIndex(), count, now - 1);
        rows.params.resize(count);
        endRemoveRows();
    }
}

// Positions count from 1, as the row headers do. The record replaces an existing row, so
// setParamNb must have made room first; otherwise it is dropped.
void ParamManager::add(int position, paramStruct record)
{
    if (position < 1 || position > rows.size())
        return;
    rows.params[position - 1] = std::move(record);
    emit dataChanged(index(position - 1, 0), index(position - 1, kColumnCount - 1));
}

void ParamManager::clear()
{
    // With no rows the range below would run from 0 to -1, which Qt does not accept.
    if (rows.params.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, rows.size() - 1);
    rows.params = {};
    endRemoveRows();
}

void ParamManager::setRecipe(Recipe recipe)
{
    // A reset makes views drop their indexes and selection, so nothing refers to the old rows.
    beginResetModel();
    rows = std::move(recipe);
    endResetModel();
}

float ParamManager::getRandomValue(int row)
{
    // Draws here and through generator() share one sequence.
    return rows.draw(row, *randomGenerator);
}
