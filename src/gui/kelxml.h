#pragma once

#include "fxheader.h"
#include "kellistfile.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>

// The list of known plug-ins, the model behind the dock's list view; it owns its records.
class KelXml : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit KelXml(QWidget* parent);
    ~KelXml() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void addVst(FxHeaderStruct* header);
    void clearVst();
    bool dataSaved() const;
    // An entry's table was edited: the list now differs from its file.
    void markChanged();
    void WriteFile(const char* fileName);
    void WriteFile(const QString& fileName);
    // True when the list was replaced; every failure has shown its message and changed nothing.
    bool ReadFile(const char* fileName);
    bool ReadFile(const QString& fileName);

    const QList<FxHeaderStruct*>& headers() const { return headerList; }

signals:
    void validHeader(FxHeaderStruct* data);

public slots:
    void loadVst(const QModelIndex& index);

private:
    QWidget* widgetParent;
    QList<FxHeaderStruct*> headerList;
    bool saved;
};
