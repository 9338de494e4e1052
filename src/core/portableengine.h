#pragma once

#include "randomengine.h"

#include <cstdint>
#include <random>

// A seeded engine whose output the C++ standard fixes (std::mt19937), so that a batch drawn from
// the same seed is the same, byte for byte, on any machine. Each program has a stream of its own:
// a 64-bit seed S and program i give seed_seq{low 32 bits of S, high 32 bits of S, i}, and a
// redraw j of that program appends j.
class PortableEngine final : public RandomEngine
{
public:
    PortableEngine(std::uint64_t seed, std::uint32_t program);
    PortableEngine(std::uint64_t seed, std::uint32_t program, std::uint32_t redraw);

    std::uint32_t next() override { return std::uint32_t(engine()); }
    std::uint32_t max() const override { return 0xFFFFFFFFu; }

private:
    std::mt19937 engine;
};
