/*
 * Folds seed, program and redraw number into the generator's starting state.
 */
#include "portableengine.h"

namespace {

std::uint32_t low(std::uint64_t seed)
{
    return std::uint32_t(seed & 0xFFFFFFFFu);
}

std::uint32_t high(std::uint64_t seed)
{
    return std::uint32_t(seed >> 32);
}

} // namespace

PortableEngine::PortableEngine(std::uint64_t seed, std::uint32_t program)
{
    std::seed_seq sequence{low(seed), high(seed), program};
    engine.seed(sequence);
}

PortableEngine::PortableEngine(std::uint64_t seed, std::uint32_t program, std::uint32_t redraw)
{
    // Four values seed another state than three, so even redraw 0 differs from the program's first
    // draw.
    std::seed_seq sequence{low(seed), high(seed), program, redraw};
    engine.seed(sequence);
}
