/*
 * Writes a file whole or not at all. The constructor creates a new file under a random name in the
 * target's folder, refusing any name already taken and retrying on a clash. write() pushes bytes
 * into it, and commit() flushes them to disk, closes the file and renames it over the target. The
 * calls go in that order: the constructor, any number of writes, then one commit. m_open records
 * whether the temporary file is still held; discard() and commit() clear it, so the destructor
 * does not close the file twice and only removes the temporary file when commit() never ran.
 */
#include "desktop/savefile.h"

#include "data/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Every failure, on either system, leaves through here as an Error naming the target, not the
// temporary file.
[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(path), reason));
}

// A name of its own in the same folder (a rename does not cross file
// systems), short whatever the target's length.
QString temporaryBeside(const QString &path)
{
    // 64 random bits as 16 hex digits, zero-padded: 171 gives ".varnok-00000000000000ab.tmp".
    return QFileInfo(path).absolutePath() + QStringLiteral("/.varnok-%1.tmp")
                                                .arg(QRandomGenerator::global()->generate64(), 16,
                                                     16, QChar(u'0'));
}
} // namespace

#ifdef _WIN32

namespace {
LPCWSTR wide(const QString &native)
{
    return reinterpret_cast<LPCWSTR>(native.utf16());
}
} // namespace

FileWriter::FileWriter(const QString &path) : m_path(path)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    // Ten tries at most: a name clash retries with a new name until attempt 9, and any other error
    // throws at once.
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        m_temporary = QDir::toNativeSeparators(temporaryBeside(path));
        // CREATE_NEW never opens what is already there, link or not.
        file = CreateFileW(wide(m_temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt > 8))
            cannotCreate(m_path, qt_error_string(int(GetLastError())));
    }
    m_file = file;
    m_open = true;
}

FileWriter::~FileWriter()
{
    if (!m_open)
        return;
    CloseHandle(HANDLE(m_file));
    DeleteFileW(wide(m_temporary));
}

void FileWriter::discard(int code)
{
    CloseHandle(HANDLE(m_file));
    DeleteFileW(wide(m_temporary));
    m_open = false;
    cannotCreate(m_path, qt_error_string(code));
}

void FileWriter::write(QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        // WriteFile takes a DWORD length, so each call is given at most 64 MiB (1 << 26), and a
        // short write loops for the rest.
        const DWORD piece = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 26));
        DWORD written = 0;
        // A call that reports success but writes nothing also counts as a failure, so the loop
        // cannot spin forever.
        if (!WriteFile(HANDLE(m_file), bytes.data() + done, piece, &written, nullptr) || written == 0)
            discard(int(GetLastError()));
        done += written;
    }
}

void FileWriter::commit()
{
    // The flush comes before the rename, so the name never points at bytes that are not yet on
    // disk.
    if (!FlushFileBuffers(HANDLE(m_file)))
        discard(int(GetLastError()));
    CloseHandle(HANDLE(m_file));
    m_open = false;
    // Replaces a link at the name, not what it points to.
    if (!MoveFileExW(wide(m_temporary), wide(QDir::toNativeSeparators(m_path)),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The code is saved before DeleteFileW, which may change the last error.
        const DWORD code = GetLastError();
        DeleteFileW(wide(m_temporary));
        cannotCreate(m_path, qt_error_string(int(code)));
    }
}

#else

FileWriter::FileWriter(const QString &path) : m_path(path)
{
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = temporaryBeside(path);
        // O_EXCL with O_CREAT never opens what is already there, link or not.
        m_fd = ::open(QFile::encodeName(m_temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Ten tries, the same as on Windows: only EEXIST retries, and only up to attempt 9.
        if (m_fd < 0 && (errno != EEXIST || attempt > 8))
            cannotCreate(m_path, qt_error_string(errno));
    }
    m_open = true;
}

FileWriter::~FileWriter()
{
    if (!m_open)
        return;
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_temporary).constData());
}

void FileWriter::discard(int code)
{
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_temporary).constData());
    m_open = false;
    cannotCreate(m_path, qt_error_string(code));
}

void FileWriter::write(QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(m_fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as ENOSPC, since errno is not set for it.
        if (written <= 0)
            discard(written < 0 ? errno : ENOSPC);
        done += written;
    }
}

void FileWriter::commit()
{
    if (::fsync(m_fd) != 0)
        discard(errno);
    // Cleared before close(), because the descriptor is released even when close fails; this
    // function itself removes the temporary file on each failure below.
    m_open = false;
    const QByteArray temporary = QFile::encodeName(m_temporary);
    if (::close(m_fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        cannotCreate(m_path, qt_error_string(code));
    }
    // rename() replaces the name itself: a link there is replaced, its
    // target untouched.
    if (::rename(temporary.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        cannotCreate(m_path, qt_error_string(code));
    }
}

#endif

// If write or commit throws, the writer's destructor removes the temporary file, and the old file
// stays as it was.
void saveWholeFile(const QString &path, QByteArrayView bytes)
{
    FileWriter file(path);
    file.write(bytes);
    file.commit();
}
