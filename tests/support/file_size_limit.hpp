#pragma once
// The operating system's limit on file sizes stands in for a disk that fills: a write beyond it
// stops at the limit (part of a line may reach the file) and fails with EFBIG, as one on a full
// disk fails with ENOSPC. Lifting the limit again is the technician freeing space. The limit
// holds for the whole process and only for regular files; it is lifted when the object goes.
#include <csignal>

#include <sys/resource.h>

namespace quarn::test {

class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a failed write, not a killed process
    }
    ~FileSizeLimit() {
        lift();
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Files may grow to `bytes`, no further. True when the limit is in force.
    bool set(rlim_t bytes) {
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    void lift() { ::setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

} // namespace quarn::test
