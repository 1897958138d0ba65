#pragma once

#include <csignal>
#include <sys/resource.h>

// While alive, no file this process writes may grow past the given size:
// a write beyond it fails with EFBIG ("File too large") as a write to a full
// disk fails, instead of raising SIGXFSZ. Unlike a full or read-only file
// system it holds for root too, as the tests run under CI. Keep the scope
// short and assert after it: the test's own output is a file as well.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};
