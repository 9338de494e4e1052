#pragma once

#include "recipe.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <array>
#include <memory>

// The image of each random mode, by mode number; the table and the mode editor show the same.
inline const char* const kModeIconFiles[] = {":/images/uniform.png", ":/images/normal.png",
                                             ":/images/constant.png"};

// The part of a row that the user edits: the random mode and the values of each mode.
struct RowSettings
{
    qint32 mode = Uniform;
    float min = 0.0f;
    float max = 1.0f;
    float mid = 0.5f;
    float dev = 0.01f;
    float val = 0.0f;

    bool operator==(const RowSettings& other) const
    {
        return mode == other.mode && min == other.min && max == other.max && mid == other.mid &&
               dev == other.dev && val == other.val;
    }
};

// The parameter table: the model over a recipe, one row per parameter with its name, its random
// mode, the values of each mode and the plug-in's own value as it shows it (its tooltip the value
// from 0 to 1). The edit role answers numbers (the mode, the value); the display role the
// texts.
class ParamManager : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPluginColumn = 4;
    static constexpr int kColumnCount = 5;

    explicit ParamManager(QObject* parent = nullptr);
    // What the plug-in column shows of a row: the shown value with its unit.
    static QString pluginText(const paramStruct& p);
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

    RowSettings settings(int row) const;
    // Gives each listed row its settings (rows ascending, one settings per row); what the plug-in
    // told of the row stays. One change announced per run of neighbouring rows.
    void setSettings(const QList<int>& rowList, const QList<RowSettings>& settingsList);
    // What an edit of one cell makes of a row's settings, by the rules of setData: the mode column
    // takes a mode number, the value columns the field the row's mode shows there.
    static RowSettings editedSettings(RowSettings settings, int column, const QVariant& value);

    const Recipe& recipe() const { return rows; }
    // Replaces every row at once: one reset, for a rebuild of the whole table.
    void setRecipe(Recipe recipe);
    KelRandom& generator() { return *randomGenerator; }

private:
    Recipe rows;
    std::unique_ptr<KelRandom> randomGenerator;
    // One icon per mode, so that the image is decoded once rather than for every cell asked.
    std::array<QIcon, 3> modeIcons;
};
