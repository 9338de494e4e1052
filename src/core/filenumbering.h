#pragma once

// NAME-NNN.EXT: how every numbered file is named, the window's program files and previews and
// kel's batches and previews alike.

#include <QString>
#include <cstdint>

class FileNumbering
{
public:
    // The window's program files and every preview beside one preset: NAME-001 on.
    static constexpr int kPresetDigits = 3;
    // kel's batches, which run to millions of files: NAME-0000001 on.
    static constexpr int kBatchDigits = 7;

    static QString name(const QString& stem, std::uint64_t number, int digits,
                        const QString& extension);
    // A chosen preset name without its ".fxp" or ".fxb", which the numbered names replace.
    static QString stem(QString chosenName);
};
