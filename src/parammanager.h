#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QVector>
#include <array>
#include <memory>

class KelRandom;

// The image of each random mode, by mode number; the table and the mode editor show the same.
inline const char* const kModeIconFiles[] = {":/images/uniform.png", ":/images/normal.png",
                                             ":/images/constant.png"};

enum RandomMode
{
    Uniform = 0,
    Normal = 1,
    Constant = 2
};

struct paramStruct
{
    QString name;
    qint32 mode;
    float min;
    float max;
    float mid;
    float dev;
    float val;
};

// The parameter table: one row per parameter with its random mode and the values of each mode.
class ParamManager : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ParamManager(QObject* parent = nullptr);
    ~ParamManager() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setParamNb(int count);
    void add(int position, paramStruct record);
    void clear();
    float getRandomValue(int row);

private:
    QVector<paramStruct> params;
    std::unique_ptr<KelRandom> randomGenerator;
    // One icon per mode, so that the image is decoded once rather than for every cell asked.
    std::array<QIcon, 3> modeIcons;
};
