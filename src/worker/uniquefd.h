#pragma once

// One owned file descriptor, closed when its owner goes: no close() on every path.

#include <utility>

class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : fd(descriptor) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd; }
    bool isValid() const { return fd >= 0; }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    void reset(int descriptor = -1);

    // Both ends of a new pipe or socket pair, close-on-exec; false when the system refused.
    static bool pipe(UniqueFd* read, UniqueFd* write);
    static bool socketPair(UniqueFd* one, UniqueFd* other);

private:
    int fd = -1;
};
