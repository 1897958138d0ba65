#include "desktop/readfile.h"

#include "data/wait.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
enum class Failure { None, Open, NotRegular, Link, TooLarge, Read };

// Shared by the reading thread and the window's thread; the thread may
// outlive a read the user abandoned (an open that never returns).
struct Job
{
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> size{0};
    // Written by the thread before finished, read after it.
    QByteArray bytes;
    Failure failure = Failure::None;
    QString reason;
};

constexpr qint64 piece = 1 << 20;

// The file being read, on each system: opened and checked (a regular file,
// not a link unless allowed, not over the limit), read a piece at a time,
// closed on the way out.
#ifdef _WIN32

class OpenFile
{
public:
    ~OpenFile()
    {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
    }

    // False, with the failure in the job, when it is not to be read.
    bool open(Job &job, const QString &path, const FileReading &how)
    {
        m_file = CreateFileW(
            reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | (how.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (m_file == INVALID_HANDLE_VALUE) {
            job.failure = Failure::Open;
            job.reason = qt_error_string(int(GetLastError()));
            return false;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(m_file, &info) || GetFileType(m_file) != FILE_TYPE_DISK
            || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            job.failure = Failure::NotRegular;
            return false;
        }
        // Only a link or a junction counts as a link: a file synchronised by
        // OneDrive (often the whole Documents folder) or deduplicated is a
        // reparse point too, and a user's pick may be one.
        if (!how.followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            FILE_ATTRIBUTE_TAG_INFO tag{};
            if (!GetFileInformationByHandleEx(m_file, FileAttributeTagInfo, &tag, sizeof tag)
                || IsReparseTagNameSurrogate(tag.ReparseTag)) {
                job.failure = Failure::Link;
                return false;
            }
        }
        m_size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        return true;
    }

    qint64 size() const { return m_size; }

    // The bytes read, 0 at the end, -1 with the reason on failure.
    qint64 read(char *into, qint64 want, QString &reason)
    {
        DWORD got = 0;
        if (!ReadFile(m_file, into, DWORD(want), &got, nullptr)) {
            reason = qt_error_string(int(GetLastError()));
            return -1;
        }
        return qint64(got);
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    qint64 m_size = 0;
};

#else

class OpenFile
{
public:
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False, with the failure in the job, when it is not to be read.
    bool open(Job &job, const QString &path, const FileReading &how)
    {
        int flags = O_RDONLY | O_CLOEXEC;
        if (!how.followLinks)
            flags |= O_NOFOLLOW;
        if (!how.waitForOpen)
            flags |= O_NONBLOCK;
        do
            m_fd = ::open(QFile::encodeName(path).constData(), flags);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0) {
            job.failure = !how.followLinks && errno == ELOOP ? Failure::Link : Failure::Open;
            job.reason = qt_error_string(errno);
            return false;
        }
        struct stat st{};
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            job.failure = Failure::NotRegular;
            return false;
        }
        if (flags & O_NONBLOCK)
            ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
        m_size = st.st_size;
        return true;
    }

    qint64 size() const { return m_size; }

    // The bytes read, 0 at the end, -1 with the reason on failure.
    qint64 read(char *into, qint64 want, QString &reason)
    {
        ssize_t got;
        do
            got = ::read(m_fd, into, size_t(want));
        while (got < 0 && errno == EINTR);
        if (got < 0)
            reason = qt_error_string(errno);
        return qint64(got);
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

#endif

void readInto(Job &job, const QString &path, const FileReading &how)
{
    OpenFile file;
    if (!file.open(job, path, how))
        return;
    if (file.size() > how.limit) {
        job.failure = Failure::TooLarge;
        return;
    }
    job.size = file.size();
    job.bytes.reserve(file.size());
    // At most one byte over the limit: a growing file tells its size only by
    // being read.
    for (;;) {
        if (job.cancelled)
            break;
        const qint64 before = job.bytes.size();
        const qint64 want = qMin(piece, how.limit + 1 - before);
        job.bytes.resize(before + want);
        const qint64 got = file.read(job.bytes.data() + before, want, job.reason);
        if (got < 0) {
            job.bytes.resize(before);
            job.failure = Failure::Read;
            break;
        }
        job.bytes.resize(before + got);
        job.done = job.bytes.size();
        if (got == 0)
            break;
        if (job.bytes.size() > how.limit) {
            job.failure = Failure::TooLarge;
            break;
        }
    }
}

} // namespace

QByteArray readWholeFile(const QString &path, const FileReading &how)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto job = std::make_shared<Job>();
    std::thread([job, path, how] {
        readInto(*job, path, how);
        job->finished.store(true, std::memory_order_release);
    }).detach();

    Wait wait(how.waitText);
    while (!job->finished.load(std::memory_order_acquire)) {
        if (job->size > 0)
            wait.setProgress(job->done, job->size);
        if (!wait.poll()) {
            job->cancelled = true;
            throw Error(QStringLiteral("Citirea fisierului a fost anulata."))
                .setInterrupted(Error::Interrupted::ByUser)
                .setQuiet(true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    switch (job->failure) {
    case Failure::None:
        return std::move(job->bytes);
    case Failure::Open:
        throw Error(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, job->reason));
    case Failure::Link:
        throw Error(QStringLiteral("Cannot open file \"%1\". Numele este al unei legaturi "
                                   "simbolice, iar programul nu citeste fisierele sale prin "
                                   "legaturi; stergeti legatura.")
                        .arg(shown));
    case Failure::NotRegular:
        throw Error(QStringLiteral("Cannot open file \"%1\". Numele nu este al unui fisier "
                                   "obisnuit (ci al unui dosar, al unei conducte sau al unui "
                                   "dispozitiv), asa ca nu a fost citit.")
                        .arg(shown));
    case Failure::TooLarge:
        if (how.tooLarge)
            throw how.tooLarge();
        throw Error(QStringLiteral("Cannot open file \"%1\". Fisierul are mai mult de %2 KiB, "
                                   "mult peste cat poate avea un fisier al programului.")
                        .arg(shown)
                        .arg(how.limit >> 10));
    case Failure::Read:
        break;
    }
    throw Error(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, job->reason));
}
