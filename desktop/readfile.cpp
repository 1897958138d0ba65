#include "desktop/readfile.h"

#include "data/wait.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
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
    std::atomic<bool> opened{false};
    std::atomic<qint64> done{0};
    std::atomic<qint64> size{0};
    // Pieces read and not yet taken; the thread reads ahead at most
    // `ahead` of them, so a large file never lies whole in memory.
    std::mutex mutex;
    std::condition_variable taken;
    std::deque<QByteArray> pieces;
    qsizetype ahead = 2;
    // Written by the thread before finished, read after it.
    Failure failure = Failure::None;
    QString reason;

    // False when the reader no longer wants pieces.
    bool put(QByteArray piece)
    {
        std::unique_lock lock(mutex);
        taken.wait(lock, [this] { return cancelled || qsizetype(pieces.size()) < ahead; });
        if (cancelled)
            return false;
        pieces.push_back(std::move(piece));
        return true;
    }
};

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

// As much of the piece as the file has (a pipe or a share may give less at
// a time); -1 when reading failed.
qint64 fill(OpenFile &file, QByteArray &bytes, QString &reason)
{
    qint64 filled = 0;
    while (filled < bytes.size()) {
        const qint64 got = file.read(bytes.data() + filled, bytes.size() - filled, reason);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += got;
    }
    return filled;
}

void readInto(Job &job, const QString &path, const FileReading &how, qint64 piece)
{
    OpenFile file;
    if (!file.open(job, path, how))
        return;
    if (file.size() > how.limit) {
        job.failure = Failure::TooLarge;
        return;
    }
    job.size = file.size();
    job.opened = true;
    // At most one byte over the limit: a growing file tells its size only by
    // being read.
    for (qint64 total = 0;;) {
        if (job.cancelled)
            break;
        QByteArray bytes(qMin(piece, how.limit + 1 - total), Qt::Uninitialized);
        const qint64 filled = fill(file, bytes, job.reason);
        if (filled < 0) {
            job.failure = Failure::Read;
            break;
        }
        if (filled == 0)
            break;
        bytes.truncate(filled);
        total += filled;
        if (total > how.limit) {
            job.failure = Failure::TooLarge;
            break;
        }
        if (!job.put(std::move(bytes)))
            break;
        job.done = total;
    }
}
} // namespace

namespace {
Error failureError(const Job &job, const QString &path, const FileReading &how)
{
    const QString shown = QDir::toNativeSeparators(path);
    switch (job.failure) {
    case Failure::None:
        break;
    case Failure::Open:
        return Error(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, job.reason));
    case Failure::Link:
        return Error(QStringLiteral("Cannot open file \"%1\". Numele este al unei legaturi "
                                    "simbolice, iar programul nu citeste fisierele sale prin "
                                    "legaturi; stergeti legatura.")
                         .arg(shown));
    case Failure::NotRegular:
        return Error(QStringLiteral("Cannot open file \"%1\". Numele nu este al unui fisier "
                                    "obisnuit (ci al unui dosar, al unei conducte sau al unui "
                                    "dispozitiv), asa ca nu a fost citit.")
                         .arg(shown));
    case Failure::TooLarge:
        if (how.tooLarge)
            return how.tooLarge();
        return Error(QStringLiteral("Cannot open file \"%1\". Fisierul are mai mult de %2 KiB, "
                                    "mult peste cat poate avea un fisier al programului.")
                         .arg(shown)
                         .arg(how.limit >> 10));
    case Failure::Read:
        break;
    }
    return Error(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, job.reason));
}

Error abandoned()
{
    return Error(QStringLiteral("Citirea fisierului a fost anulata."))
        .setInterrupted(Error::Interrupted::ByUser)
        .setQuiet(true);
}
} // namespace

struct FileStream::Shared
{
    Job job;
};

FileStream::FileStream(const QString &path, const FileReading &how)
    : m_path(path), m_how(how), m_job(std::make_shared<Shared>())
{
    std::thread([job = m_job, path, how] {
        readInto(job->job, path, how, qMax<qint64>(1, how.piece));
        job->job.finished.store(true, std::memory_order_release);
        job->job.taken.notify_all();
    }).detach();
    // Opened (or failed) before the caller goes on: a share that does not
    // answer shows the progress window here.
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(how.waitText);
    Wait &wait = *Wait::current();
    while (!m_job->job.opened && !m_job->job.finished.load(std::memory_order_acquire)) {
        if (!wait.poll()) {
            stop();
            throw abandoned();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_job->job.opened)
        throw failureError(m_job->job, m_path, m_how);
}

FileStream::~FileStream()
{
    stop();
}

void FileStream::stop()
{
    {
        std::lock_guard lock(m_job->job.mutex);
        m_job->job.cancelled = true;
        m_job->job.pieces.clear();
    }
    m_job->job.taken.notify_all();
}

qint64 FileStream::size() const
{
    return m_job->job.size;
}

QByteArray FileStream::next()
{
    std::optional<Wait> own;
    if (!Wait::current())
        own.emplace(m_how.waitText);
    Wait &wait = *Wait::current();
    for (;;) {
        {
            std::lock_guard lock(m_job->job.mutex);
            if (!m_job->job.pieces.empty()) {
                QByteArray piece = std::move(m_job->job.pieces.front());
                m_job->job.pieces.pop_front();
                m_job->job.taken.notify_all();
                m_taken += piece.size();
                return piece;
            }
        }
        if (m_job->job.finished.load(std::memory_order_acquire)) {
            std::lock_guard lock(m_job->job.mutex);
            if (!m_job->job.pieces.empty())
                continue;
            if (m_job->job.failure != Failure::None)
                throw failureError(m_job->job, m_path, m_how);
            return {};
        }
        if (!wait.poll()) {
            stop();
            throw abandoned();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QByteArray readWholeFile(const QString &path, const FileReading &how)
{
    Wait wait(how.waitText);
    FileStream file(path, how);
    QByteArray bytes;
    bytes.reserve(qMin(file.size(), how.limit));
    for (;;) {
        if (file.size() > 0)
            wait.setProgress(bytes.size(), file.size());
        const QByteArray piece = file.next();
        if (piece.isEmpty())
            return bytes;
        bytes.append(piece);
    }
}
