#pragma once

// Memory shared between the worker and the child that renders into it: a memory file mapped
// once, before any child runs, so that a child's render neither faults nor copies pages and no
// audio is piped back. Unmapped and closed with its owner.

#include "uniquefd.h"

#include <cstddef>

class SharedRecord
{
public:
    SharedRecord() = default;
    ~SharedRecord();
    SharedRecord(SharedRecord&& other) noexcept;
    SharedRecord& operator=(SharedRecord&& other) noexcept;
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    // At least `bytes`, in whole pages; false when the system refused.
    bool create(size_t bytes);
    float* data() const { return floats; }
    size_t size() const { return length; }
    int fd() const { return file.get(); }
    // Makes the pages now (the first 64 MB: a plug-in with very many outputs gets the rest on
    // demand), or maps them in one call.
    void touch() const;
    void populate() const;
    // In a child: the mapping goes, the descriptor is the child's to close.
    void unmap();

private:
    UniqueFd file;
    float* floats = nullptr;
    size_t length = 0;
};
