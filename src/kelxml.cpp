/*
 * Holds plug-in records behind a Qt list model, one row per record. addVst appends a record and
 * marks the list unsaved.
 */
#include "kelxml.h"

#include <QWidget>

KelListContent parseKelList(const QByteArray&)
{
    return {};
}
QByteArray serializeKelList(const QList<FxHeaderStruct*>&)
{
    return {};
}
KelXml::KelXml(QWidget* parent) : QAbstractListModel(parent), widgetParent(parent), saved(false) {}
KelXml::~KelXml()
{
    // The list holds raw pointers, so a record passed to addVst must come from new and must not be
    // deleted elsewhere.
    qDeleteAll(headerList);
}
int KelXml::rowCount(const QModelIndex&) const
{
    return headerList.size();
}
QVariant KelXml::data(const QModelIndex&, int) const
{
    return {};
}
QVariant KelXml::headerData(int, Qt::Orientation, int) const
{
    return {};
}
void KelXml::addVst(FxHeaderStruct* header)
{
    beginResetModel();
    headerList.append(header);
    saved = false;
    endResetModel();
}
void KelXml::clearVst() {}
bool KelXml::dataSaved() const
{
    return saved;
}
void KelXml::WriteFile(const char*) {}
void KelXml::ReadFile(const char*) {}
void KelXml::loadVst(const QModelIndex&) {}
