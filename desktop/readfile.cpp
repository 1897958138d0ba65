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

#ifdef _WIN32

void readInto(Job &job, const QString &path, bool followLinks, bool, qint64 limit)
{
    const HANDLE file = CreateFileW(
        reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        job.failure = Failure::Open;
        job.reason = qt_error_string(int(GetLastError()));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info) || GetFileType(file) != FILE_TYPE_DISK
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        job.failure = Failure::NotRegular;
        return;
    }
    // Only a link or a junction counts as a link: a file synchronised by
    // OneDrive (often the whole Documents folder) or deduplicated is a
    // reparse point too, and a user's pick may be one.
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)
            || IsReparseTagNameSurrogate(tag.ReparseTag)) {
            CloseHandle(file);
            job.failure = Failure::Link;
            return;
        }
    }
    const qint64 size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) {
        CloseHandle(file);
        job.failure = Failure::TooLarge;
        return;
    }
    job.size = size;
    job.bytes.reserve(size);
    for (;;) {
        if (job.cancelled)
            break;
        const qint64 before = job.bytes.size();
        const qint64 want = qMin(piece, limit + 1 - before);
        job.bytes.resize(before + want);
        DWORD got = 0;
        if (!ReadFile(file, job.bytes.data() + before, DWORD(want), &got, nullptr)) {
            job.failure = Failure::Read;
            job.reason = qt_error_string(int(GetLastError()));
            break;
        }
        job.bytes.resize(before + got);
        job.done = job.bytes.size();
        if (got == 0)
            break;
        if (job.bytes.size() > limit) {
            job.failure = Failure::TooLarge;
            break;
        }
    }
    CloseHandle(file);
}

#else

void readInto(Job &job, const QString &path, bool followLinks, bool waitForOpen, qint64 limit)
{
    int flags = O_RDONLY | O_CLOEXEC;
    if (!followLinks)
        flags |= O_NOFOLLOW;
    if (!waitForOpen)
        flags |= O_NONBLOCK;
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        job.failure = !followLinks && errno == ELOOP ? Failure::Link : Failure::Open;
        job.reason = qt_error_string(errno);
        return;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        job.failure = Failure::NotRegular;
        return;
    }
    if (st.st_size > limit) {
        ::close(fd);
        job.failure = Failure::TooLarge;
        return;
    }
    if (flags & O_NONBLOCK)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    job.size = st.st_size;
    job.bytes.reserve(st.st_size);
    // At most one byte over the limit: a growing file tells its size only by
    // being read.
    for (;;) {
        if (job.cancelled)
            break;
        const qint64 before = job.bytes.size();
        const qint64 want = qMin(piece, limit + 1 - before);
        job.bytes.resize(before + want);
        const ssize_t got = ::read(fd, job.bytes.data() + before, size_t(want));
        if (got < 0 && errno == EINTR) {
            job.bytes.resize(before);
            continue;
        }
        if (got < 0) {
            job.failure = Failure::Read;
            job.reason = qt_error_string(errno);
            break;
        }
        job.bytes.resize(before + got);
        job.done = job.bytes.size();
        if (got == 0)
            break;
        if (job.bytes.size() > limit) {
            job.failure = Failure::TooLarge;
            break;
        }
    }
    ::close(fd);
}

#endif
} // namespace

QByteArray readWholeFile(const QString &path, const FileReading &how)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto job = std::make_shared<Job>();
    std::thread([job, path, how] {
        readInto(*job, path, how.followLinks, how.waitForOpen, how.limit);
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
