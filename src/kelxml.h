#pragma once

#include "fxheader.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>

// What a list file's bytes hold, or why they hold nothing usable.
struct KelListContent
{
    enum class Status
    {
        Ok,
        NotWellFormed,
        ForeignRoot
    };
    Status status = Status::Ok;
    QList<FxHeaderStruct> records;
    // Children of the root that were not "vst" elements, or entries with an impossible count.
    bool errorMark = false;
    // Why the bytes were refused: the parser's message and where it stopped (NotWellFormed), or
    // the root element found (ForeignRoot).
    QString errorText;
    qint64 errorLine = 0;
    qint64 errorColumn = 0;
    QString rootName;
};

KelListContent parseKelList(const QByteArray& bytes);
QByteArray serializeKelList(const QList<FxHeaderStruct*>& records);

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
    void WriteFile(const char* fileName);
    // True when the list was replaced; every failure has shown its message and changed nothing.
    bool ReadFile(const char* fileName);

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
