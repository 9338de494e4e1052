/*
 * Holds one shared memory mapping together with its descriptor; a move passes both on and leaves
 * the source without a mapping, so that it is unmapped once.
 */
#include "sharedrecord.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

SharedRecord::~SharedRecord()
{
    unmap();
}

SharedRecord::SharedRecord(SharedRecord&& other) noexcept
    : file(std::move(other.file)), floats(std::exchange(other.floats, nullptr)),
      length(std::exchange(other.length, 0))
{
}

SharedRecord& SharedRecord::operator=(SharedRecord&& other) noexcept
{
    if (this != &other) {
        unmap();
        file = std::move(other.file);
        floats = std::exchange(other.floats, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

bool SharedRecord::create(size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, and to one page at least because mmap refuses a length of zero:
    // with 4096-byte pages, 5000 bytes become 8192.
    const size_t size = std::max(page, (bytes + page - 1) / page * page);
    UniqueFd memory(memfd_create("kel-record", MFD_CLOEXEC));
    if (!memory || ftruncate(memory.get(), off_t(size)) != 0)
        return false;
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memory.get(), 0);
    if (mapped == MAP_FAILED)
        return false;
    // The old mapping goes only once the new one stands, so a failed create leaves the record as
    // it was.
    unmap();
    file = std::move(memory);
    floats = static_cast<float*>(mapped);
    length = size;
    return true;
}

// Writes zeros, so whatever a render left there is lost.
void SharedRecord::touch() const
{
    if (floats)
        std::memset(floats, 0, std::min<size_t>(length, size_t(64) << 20));
}

void SharedRecord::populate() const
{
#ifdef MADV_POPULATE_WRITE
    if (floats)
        madvise(floats, length, MADV_POPULATE_WRITE);
#endif
}

void SharedRecord::unmap()
{
    if (floats)
        munmap(floats, length);
    floats = nullptr;
    length = 0;
}
