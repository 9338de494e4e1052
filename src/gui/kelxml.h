#pragma once

#include "fxheader.h"
#include "kellistfile.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QMessageBox>
#include <QString>

// What went wrong with a list file, as its box tells it; no title when nothing did.
struct ListProblem
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString informative;
};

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
    // The same without a box: problem says what went wrong, or what was found in a list that
    // was read all the same (its rows that were reset).
    bool write(const QString& fileName, ListProblem* problem);
    bool read(const QString& fileName, ListProblem* problem);
    // The box of a problem, when there is one.
    void showProblem(const ListProblem& problem) const;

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
