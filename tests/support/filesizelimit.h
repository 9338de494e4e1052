/*
 * Lowers the process's soft file size limit in the constructor and puts back the limit and the
 * SIGXFSZ handler in restore() or the destructor.
 */
#pragma once

#include <csignal>
#include <sys/resource.h>

// Makes every later write past `bytes` fail with EFBIG, as a full disk does, until destroyed.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process; ignored, it lets the write return its error.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { restore(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }
    void restore()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &saved);
        if (oldHandler != SIG_ERR)
            std::signal(SIGXFSZ, oldHandler);
        // Cleared so that a second restore(), such as the destructor's, does nothing.
        active = false;
        oldHandler = SIG_ERR;
    }

private:
    rlimit saved{};
    void (*oldHandler)(int) = SIG_ERR;
    bool active = false;
};
