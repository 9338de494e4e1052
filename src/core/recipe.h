#pragma once

#include "kelrandom.h"

#include <QList>
#include <QString>

enum RandomMode
{
    Uniform = 0,
    Normal = 1,
    Constant = 2
};

// One parameter's random mode and the values of each mode, all between 0 and 1, and what the
// plug-in told of it when it was asked: its unit, its value as it shows it, and that value.
struct paramStruct
{
    QString name;
    qint32 mode;
    float min;
    float max;
    float mid;
    float dev;
    float val;
    QString label = QString();
    QString display = QString();
    float now = 0.0f;
};

// What to draw for every parameter of a plug-in, without a table: the window's model shows one,
// the preset writers draw from one, and the command line reads one from a list file.
struct Recipe
{
    QList<paramStruct> params;

    // Uniform from 0 to 1, the settings of a row nobody has edited.
    static paramStruct newRow(const QString& name = QString())
    {
        return paramStruct{name, Uniform, 0.0f, 1.0f, 0.5f, 0.01f, 0.0f};
    }
    static Recipe uniform(int count);

    int size() const { return int(params.size()); }

    // Inline: every generated value is drawn through here.
    float draw(int row, KelRandom& random) const
    {
        const paramStruct& p = params.at(row);
        switch (p.mode) {
        case Normal:
            return random.getNormalValue(p.mid, p.dev);
        case Constant:
            return p.val;
        default:
            return random.getUniformValue(p.min, p.max);
        }
    }
};
