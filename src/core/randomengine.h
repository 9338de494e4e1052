#pragma once

#include <cstdint>
#include <cstdlib>

// The uniform source under every draw: integers spread evenly over 0 … max(). The mapping from
// these integers to [0, 1] belongs to the generator, so that every engine is read the same way.
class RandomEngine
{
public:
    virtual ~RandomEngine() = default;
    virtual std::uint32_t next() = 0;
    virtual std::uint32_t max() const = 0;
};

// The C library's rand(), which the window draws from; seeded through srand().
class CRandEngine final : public RandomEngine
{
public:
    std::uint32_t next() override { return std::uint32_t(std::rand()); }
    std::uint32_t max() const override { return RAND_MAX; }
};
