#include "desktop/attachedcopy.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/folders.h"
#include "desktop/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <atomic>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#endif

namespace {
bool processRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

// This run's folder inside attachedCopiesPath(), named after the program's
// process ("run-<pid>-<random>"), so that another run can tell whether its
// owner still runs; removed when the program ends.
class RunFolder
{
public:
    ~RunFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }

    // Made on first use; the folders of runs that have ended are removed
    // each time (a few entries to look at).
    QString path()
    {
        const QString root = attachedCopiesPath();
        QDir().mkpath(root);
        // Customers' documents: nobody else may look in.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
        if (m_path.isEmpty())
            m_path = root
                + QStringLiteral("/run-%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
        removeLeftovers(root);
        QDir().mkpath(m_path);
        return m_path;
    }

private:
    // A run's folder whose program no longer runs was left by a run that
    // ended without removing it (a crash). A process id used again since
    // keeps its folder until that process ends too.
    void removeLeftovers(const QString &root) const
    {
        const QDir dir(root);
        const QString own = QFileInfo(m_path).fileName();
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (folder == own)
                continue;
            bool ok = false;
            const qint64 pid = folder.section(u'-', 1, 1).toLongLong(&ok);
            if (!folder.startsWith(QStringLiteral("run-")) || !ok || !processRunning(pid))
                QDir(dir.filePath(folder)).removeRecursively();
        }
    }

    QString m_path;
};

RunFolder &runFolder()
{
    static RunFolder folder;
    return folder;
}

QString reasonOf(const Error &e, const QString &path)
{
    // FileWriter says "Cannot create file "<path>". <reason>".
    const QString prefix =
        QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path));
    return e.message().startsWith(prefix) ? e.message().mid(prefix.size()) : e.message();
}
} // namespace

QString attachedCopiesPath()
{
    // Beside the opened documents, private like them.
    return QFileInfo(openedDocumentsPath()).absolutePath() + QStringLiteral("/attached");
}

std::shared_ptr<AttachedCopy> AttachedCopy::take(const QString &path, const FileReading &how)
{
    static std::atomic<quint64> counter{0};
    const QString shown = QDir::toNativeSeparators(path);
    std::shared_ptr<AttachedCopy> copy(new AttachedCopy);
    copy->m_piece = qMax<qint64>(1, how.piece);
    QString target;
    try {
        target = runFolder().path() + QStringLiteral("/copy-%1").arg(++counter);
    } catch (const Error &e) {
        throw Error(QString::fromLatin1(copyFailedMessage).arg(shown, e.message()));
    }
    Wait wait(how.waitText);
    FileStream in(path, how);
    std::optional<FileWriter> out;
    auto written = [&](auto &&step) {
        try {
            step();
        } catch (const Error &e) {
            throw Error(QString::fromLatin1(copyFailedMessage).arg(shown, reasonOf(e, target)));
        }
    };
    written([&] { out.emplace(target); });
    for (QByteArray piece = in.next(); !piece.isEmpty(); piece = in.next()) {
        if (copy->m_first.isEmpty() && copy->m_size == 0)
            copy->m_first = piece;
        copy->m_size += piece.size();
        written([&] { out->write(piece); });
        if (in.size() > 0)
            wait.setProgress(in.taken(), in.size());
    }
    written([&] { out->commit(); });
    copy->m_path = target;
    return copy;
}

AttachedCopy::~AttachedCopy()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

FileReading AttachedCopy::reading() const
{
    FileReading how;
    how.limit = m_size; // the copy does not grow
    how.piece = m_piece;
    return how;
}
