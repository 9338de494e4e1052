#pragma once

// A table learned from presets the musician likes: the parameter values of many programs give
// each row its mode and settings. Also gathers those values from the plug-in's program and bank
// files, and says of every other file why it was passed over.

#include "fxheader.h"
#include "presetcontent.h"
#include "recipe.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TableLearner
{
public:
    // A row is normal (rather than uniform) when more than this share of its values lies in the
    // middle half of their range: a uniform spread puts 50 % there, the table's own normal mode
    // about 62 %, a Gaussian 68 % or more (values gathered with a few outliers: nearly all).
    static constexpr double kGatherShare = 0.56;
    // Fewer values than this cannot tell a bell from a spread: uniform, which covers them all.
    static constexpr int kMinNormalCount = 8;
    static constexpr float kMinDev = 0.01f;

    explicit TableLearner(int paramCount);

    // One program's values, one per parameter; a program of another size is refused (false).
    bool addProgram(const QList<float>& values);
    int programCount() const { return programs; }

    // The learned table; names, when given, name its rows.
    Recipe learn(const QStringList& names = {}) const;
    // The settings of one row from its values (not-a-number and infinities left out). All equal:
    // constant; gathered around their mean: normal; else uniform over their range. Every mode's
    // fields are filled, so that switching a row's mode shows learned values too.
    static paramStruct fitRow(const QList<float>& values);

private:
    int paramCount;
    int programs = 0;
    QList<QList<float>> columns;
};

// The values of the programs that preset files hold for one plug-in.
struct PresetHarvest
{
    struct File
    {
        QString path;
        int programs = 0;
    };
    struct PassedOver
    {
        QString path;
        QString reason;
    };
    QList<QList<float>> programs;
    QList<File> files;            // the files the programs came from
    QList<PassedOver> passedOver; // the others, each with its reason

    // Which file program i came from (an index into files) and its place in that file (from
    // 0); false when there is no program i.
    bool origin(int program, int* file, int* place) const;

    // "Learned from 37 programs in 12 files; 3 files passed over": what the window and kel say.
    QString summary() const;

    // Chunk files hold values only the plug-in can tell: the caller that has the plug-in at hand
    // (the render worker) reads them, giving each program's values, or a reason on failure.
    using ChunkReader = std::function<bool(const QString& path, const PresetContent& content,
                                           QList<QList<float>>* programs, QString* reason)>;

    // Every .fxp and .fxb under each folder (recursively, in name order), or the file itself.
    static QStringList presetFiles(const QStringList& paths);
    // Reads the files for the plug-in of header; chunk files through readChunk, or passed over
    // when there is none.
    static PresetHarvest read(const QStringList& files, const FxHeaderStruct& header,
                              const ChunkReader& readChunk = {});
};
