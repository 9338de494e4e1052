/*
 * Gathers the parameter values of preset programs and fits a table row to each parameter.
 * PresetHarvest::presetFiles turns folders into file paths, and read takes each path through a
 * chain of checks, ending in either files or passedOver. Accepted programs are appended file by
 * file, which lets origin map a program index back to its file. TableLearner stores values by
 * parameter: addProgram spreads one program over the columns, and learn runs fitRow on each
 * column.
 */
#include "tablelearner.h"

#include "inputfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

// The member paramCount, already raised to at least 0, sizes columns: it is declared first and so
// is set first.
TableLearner::TableLearner(int count) : paramCount(std::max(0, count)), columns(paramCount) {}

bool TableLearner::addProgram(const QList<float>& values)
{
    // Checked before anything is appended, so a refused program leaves no partial entry and the
    // columns stay equally long.
    if (values.size() != paramCount)
        return false;
    for (int i = 0; i < paramCount; ++i)
        columns[i].append(values.at(i));
    ++programs;
    return true;
}

Recipe TableLearner::learn(const QStringList& names) const
{
    Recipe recipe;
    recipe.params.reserve(paramCount);
    for (int i = 0; i < paramCount; ++i) {
        paramStruct row = fitRow(columns.at(i));
        if (i < names.size())
            row.name = names.at(i);
        recipe.params.append(row);
    }
    return recipe;
}

paramStruct TableLearner::fitRow(const QList<float>& raw)
{
    paramStruct row = Recipe::newRow();
    QList<double> values;
    values.reserve(raw.size());
    for (const float v : raw) {
        // The table holds values from 0 to 1, as the plug-in's parameters do.
        if (std::isfinite(v))
            values.append(std::clamp(double(v), 0.0, 1.0));
    }
    // Without a single finite value the row keeps what Recipe::newRow gave it.
    if (values.isEmpty())
        return row;
    const auto [low, high] = std::minmax_element(values.cbegin(), values.cend());
    const double n = double(values.size());
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    const double mean = sum / n;
    double squares = 0.0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    // Divides by n, not n - 1: 0.2, 0.4 and 0.6 have mean 0.4, squares 0.08 and a deviation of
    // about 0.163.
    const double deviation = std::sqrt(squares / n);

    row.min = float(*low);
    row.max = float(*high);
    row.mid = float(mean);
    row.dev = std::max(kMinDev, float(deviation));
    row.val = float(mean);
    // Takes the shared value itself, since the mean may carry rounding from the sum and the
    // division.
    if (*low == *high) {
        row.mode = Constant;
        row.val = float(*low);
        return row;
    }
    const double quarter = (*high - *low) / 4.0;
    int middle = 0;
    // Counts the middle half, ends included: for values from 0.2 to 1.0 quarter is 0.2 and the
    // band is 0.4 to 0.8. Of 10 values at least 6 must lie there, because 5 is not above 0.56 *
    // 10.
    for (const double v : values)
        middle += v >= *low + quarter && v <= *high - quarter ? 1 : 0;
    const bool gathered = values.size() >= kMinNormalCount && middle > kGatherShare * n;
    row.mode = gathered ? Normal : Uniform;
    return row;
}

QStringList PresetHarvest::presetFiles(const QStringList& paths)
{
    QStringList files;
    const QStringList patterns{QStringLiteral("*.fxp"), QStringLiteral("*.fxb")};
    for (const QString& path : paths) {
        // A path that is no folder is taken as given, whatever its extension; read judges its
        // content later.
        if (!QFileInfo(path).isDir()) {
            files.append(path);
            continue;
        }
        QStringList found;
        // Name filters ignore case: "PAD.FXP" is found as well.
        QDirIterator it(path, patterns, QDir::Files | QDir::Readable | QDir::Hidden,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            found.append(it.next());
        // The iterator promises no order. Sorting each folder by itself keeps the order of the
        // given paths.
        found.sort();
        found.removeDuplicates();
        files.append(found);
    }
    return files;
}

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("PresetHarvest", text);
}
} // namespace

PresetHarvest PresetHarvest::read(const QStringList& files, const FxHeaderStruct& header,
                                  const ChunkReader& readChunk)
{
    PresetHarvest harvest;
    for (const QString& path : files) {
        const auto passOver = [&](const QString& reason) {
            harvest.passedOver.append({path, reason});
        };
        QByteArray bytes;
        QString readError;
        if (!InputFile::read(path, InputFile::kMaxPresetBytes, &bytes, &readError)) {
            passOver(tr("cannot be read: %1").arg(readError));
            continue;
        }
        const PresetContent content = PresetContent::parse(bytes);
        if (content.status == PresetContent::Status::NotPreset) {
            passOver(tr("not a preset file"));
            continue;
        }
        if (content.status != PresetContent::Status::Ok) {
            passOver(tr("truncated or damaged"));
            continue;
        }
        // The id ends at its first NUL or at its full size, so a padded id compares equal to the
        // plain text in the header.
        const QByteArray id =
            content.fxId.left(qstrnlen(content.fxId.constData(), content.fxId.size()));
        if (QString::fromLatin1(id) != header.fx_id) {
            passOver(tr("made for another plug-in (\"%1\", not \"%2\")")
                         .arg(QString::fromLatin1(id), header.fx_id));
            continue;
        }
        if (content.isBank() && content.numPrograms == 0) {
            passOver(tr("a bank of zero programs"));
            continue;
        }
        QList<QList<float>> programs;
        if (content.isChunk()) {
            // This reason stands when there is no reader, or when the reader fails without setting
            // its own. Testing readChunk first matters, as calling an empty std::function throws.
            QString reason = tr("holds a chunk that only the plug-in can read");
            if (!readChunk || !readChunk(path, content, &programs, &reason)) {
                passOver(reason);
                continue;
            }
        } else {
            for (const PresetContent::Program& program : content.programs)
                programs.append(program.values);
        }
        // One program of another size refuses the whole file, so harvested programs all hold
        // nb_param values.
        const bool fits = std::all_of(programs.cbegin(), programs.cend(),
                                      [&](const auto& p) { return p.size() == header.nb_param; });
        if (!fits) {
            passOver(tr("holds %1 values a program; the plug-in has %2 parameters")
                         .arg(programs.isEmpty() ? 0 : programs.constFirst().size())
                         .arg(header.nb_param));
            continue;
        }
        // Both lists must grow together: origin relies on the counts in files adding up to the
        // size of programs.
        harvest.files.append({path, int(programs.size())});
        harvest.programs.append(programs);
    }
    return harvest;
}

// Walks the files with a running start index. With files of 3, 5 and 2 programs, program 6 gives
// file 1 and place 3; program 10 gives false and leaves both outputs untouched.
bool PresetHarvest::origin(int program, int* file, int* place) const
{
    if (program < 0)
        return false;
    int first = 0;
    for (int f = 0; f < files.size(); ++f) {
        if (program < first + files.at(f).programs) {
            *file = f;
            *place = program - first;
            return true;
        }
        first += files.at(f).programs;
    }
    return false;
}

QString PresetHarvest::summary() const
{
    const auto counted = [](qsizetype n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    QString line = QStringLiteral("Learned from %1 in %2")
                       .arg(counted(programs.size(), "program", "programs"),
                            counted(files.size(), "file", "files"));
    if (!passedOver.isEmpty())
        line += QStringLiteral("; %1 passed over").arg(counted(passedOver.size(), "file", "files"));
    return line;
}
