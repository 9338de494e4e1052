/*
 * Keeps the parameter records of a four-column table, one row each. setParamNb must make the rows
 * before add fills them, because add overwrites a row and never grows the list.
 */
#include "parammanager.h"

#include "kelrandom.h"

ParamManager::ParamManager(QObject* parent)
    : QAbstractTableModel(parent), randomGenerator(std::make_unique<KelRandom>())
{
}
ParamManager::~ParamManager() = default;
int ParamManager::rowCount(const QModelIndex&) const
{
    return params.size();
}
int ParamManager::columnCount(const QModelIndex&) const
{
    return 4;
}
QVariant ParamManager::data(const QModelIndex&, int) const
{
    return {};
}
bool ParamManager::setData(const QModelIndex&, const QVariant&, int)
{
    return false;
}
QVariant ParamManager::headerData(int, Qt::Orientation, int) const
{
    return {};
}
Qt::ItemFlags ParamManager::flags(const QModelIndex& index) const
{
    return QAbstractTableModel::flags(index);
}
void ParamManager::setParamNb(int count)
{
    params.resize(count);
    emit layoutChanged();
}
void ParamManager::add(int position, paramStruct record)
{
    // Positions count from 1: position 1 fills row 0, so 0 or a position past the row count is out
    // of range.
    params[position - 1] = record;
}
void ParamManager::clear()
{
    params = {};
}
float ParamManager::getRandomValue(int row)
{
    return params[row].min;
}
