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
[[noreturn]] void cannotCreate(const QString &path, const QString &reason)
{
    throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(QDir::toNativeSeparators(path), reason));
}

// A name of its own in the same folder (a rename does not cross file
// systems), short whatever the target's length.
QString temporaryBeside(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/.varnok-%1.tmp")
                                                .arg(QRandomGenerator::global()->generate64(), 16,
                                                     16, QChar(u'0'));
}
} // namespace

#ifdef _WIN32

void saveWholeFile(const QString &path, QByteArrayView bytes)
{
    auto fail = [&](DWORD code) { cannotCreate(path, qt_error_string(int(code))); };
    QString temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporaryBeside(path);
        // CREATE_NEW never opens what is already there, link or not.
        file = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(temporary).utf16()),
                           GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt > 8))
            fail(GetLastError());
    }
    auto discard = [&](DWORD code) {
        CloseHandle(file);
        DeleteFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(temporary).utf16()));
        fail(code);
    };
    for (qsizetype done = 0; done < bytes.size();) {
        const DWORD piece = DWORD(qMin<qsizetype>(bytes.size() - done, 1 << 26));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, piece, &written, nullptr) || written == 0)
            discard(GetLastError());
        done += written;
    }
    if (!FlushFileBuffers(file))
        discard(GetLastError());
    CloseHandle(file);
    // Replaces a link at the name, not what it points to.
    if (!MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(temporary).utf16()),
                     reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        DeleteFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(temporary).utf16()));
        fail(code);
    }
}

#else

void saveWholeFile(const QString &path, QByteArrayView bytes)
{
    auto fail = [&](int code) { cannotCreate(path, qt_error_string(code)); };
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = QFile::encodeName(temporaryBeside(path));
        // O_EXCL with O_CREAT never opens what is already there, link or not.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
        if (fd < 0 && (errno != EEXIST || attempt > 8))
            fail(errno);
    }
    auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        fail(code);
    };
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            discard(written < 0 ? errno : ENOSPC);
        done += written;
    }
    if (::fsync(fd) != 0)
        discard(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        fail(code);
    }
    // rename() replaces the name itself: a link there is replaced, its
    // target untouched.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        fail(code);
    }
}

#endif
