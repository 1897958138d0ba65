#include "desktop/attachedcopy.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/folders.h"
#include "desktop/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <atomic>
#include <optional>

namespace {
// This run's folder inside attachedCopiesPath(), and the lock that tells
// other runs it is in use; removed when the program ends.
class RunFolder
{
public:
    ~RunFolder()
    {
        if (m_path.isEmpty())
            return;
        QDir(m_path).removeRecursively();
        m_lock.reset(); // removes the lock file
    }

    // Made on first use, after the folders of ended runs are removed.
    QString path()
    {
        if (!m_path.isEmpty() && QFileInfo(m_path).isDir())
            return m_path;
        const QString root = attachedCopiesPath();
        QDir().mkpath(root);
        // Customers' documents: nobody else may look in.
        QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ExeOwner);
        if (m_path.isEmpty()) {
            removeLeftovers(root);
            const QString name = QStringLiteral("run-%1").arg(
                QRandomGenerator::global()->generate64(), 16, 16, QChar(u'0'));
            m_lock = std::make_unique<QLockFile>(root + u'/' + name + QStringLiteral(".lock"));
            m_lock->setStaleLockTime(0);
            if (!m_lock->tryLock(0))
                throw Error(QStringLiteral("Dosarul copiilor de documente \"%1\" nu poate fi "
                                           "folosit.")
                                .arg(QDir::toNativeSeparators(root)));
            m_path = root + u'/' + name;
        }
        QDir().mkpath(m_path);
        return m_path;
    }

private:
    // A run's folder whose lock no running program holds was left by a run
    // that ended without removing it (a crash).
    static void removeLeftovers(const QString &root)
    {
        const QDir dir(root);
        for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QLockFile lock(dir.filePath(folder + QStringLiteral(".lock")));
            // Only a lock of a program that no longer runs is taken over.
            lock.setStaleLockTime(0);
            if (!lock.tryLock(0))
                continue;
            QDir(dir.filePath(folder)).removeRecursively();
            lock.unlock();
        }
        // Locks without a folder.
        for (const QString &name : dir.entryList({QStringLiteral("*.lock")}, QDir::Files)) {
            if (QFileInfo(dir.filePath(name.chopped(5))).exists())
                continue;
            QLockFile lock(dir.filePath(name));
            lock.setStaleLockTime(0);
            if (lock.tryLock(0))
                lock.unlock();
        }
    }

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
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
