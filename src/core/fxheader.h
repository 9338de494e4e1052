#pragma once

#include "recipe.h"

#include <QObject>
#include <QString>

// Largest parameter count accepted from any source (plug-in, preset file, list file). The largest
// real plug-ins we know expose about a thousand parameters; the bound keeps a corrupt or hostile
// count from exhausting memory or crashing the table.
constexpr int kMaxParamCount = 65536;

inline bool isParamCountAcceptable(qint64 count)
{
    return count >= 0 && count <= kMaxParamCount;
}

struct FxHeaderStruct
{
    QString name;
    QString fx_id;
    qint32 fx_version = 0;
    qint32 nb_param = 0;
    bool chunk = false;
    QString fx_path;
    // How many programs the plug-in keeps, learned at an import from its library; -1 when not
    // known (a header from a preset file).
    qint32 nb_program = -1;
    // The entry's table, kept with it in the list: empty when it has none.
    Recipe table = Recipe();
    bool hasTable() const { return !table.params.isEmpty(); }
};

// Holds the current header for the whole program and tells whether it is complete enough to
// generate presets from. Its public members are the record's own.
class FxHeader : public QObject, public FxHeaderStruct
{
    Q_OBJECT
public:
    FxHeader();
    ~FxHeader() override;

signals:
    void headerIsValid(bool boolean = true);

public slots:
    void receiveParameters(FxHeaderStruct* dat);
};
