#pragma once

// Draws the programs of a seeded batch: program i (from 1) from the portable engine seeded with
// (seed, i), its redraw j with (seed, i, j), so that each program depends on nothing else. Also
// lays out the files that hold them (the regular kinds through the window's own writer).

#include "fxheader.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

class ProgramDraw
{
public:
    ProgramDraw(const FxHeaderStruct& header, const Recipe& recipe, std::uint64_t seed);

    // A program file ("FxCk") of draw j of program i; j = 0 is the first draw.
    QByteArray programFile(std::uint64_t program, std::uint32_t redraw) const;
    // Program i's file holding draw j of another program's stream (a diverse run's choice).
    QByteArray programFile(std::uint64_t program, std::uint64_t stream, std::uint32_t redraw) const;
    // The values of draw j of program i, in the order the writers draw them.
    QList<float> values(std::uint64_t program, std::uint32_t redraw) const;
    // A program file of the given values (one per parameter), named by its number.
    QByteArray programFileOf(const QList<float>& values, int number) const;

    // The bank's fields before its programs ("FxBk").
    QByteArray bankHead(int count) const;
    QByteArray programChunkFile(std::uint64_t program, const QByteArray& chunk) const;
    QByteArray bankChunkFile(int count, const QByteArray& chunk) const;

    qint64 programFileSize() const;
    // A bank of count regular programs; beyond 2^31 - 1 bytes it cannot be a preset file.
    qint64 bankFileSize(qint64 count) const;
    static constexpr qint64 kMaxFileSize = 0x7FFFFFFF;

private:
    FxHeaderStruct header;
    Recipe recipe;
    std::uint64_t seed;
};
