#pragma once

#include "desktop/readfile.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A private copy of a file the user attaches, taken when it is attached, so
// that what is stored is the file as it was then, whatever happens to it
// before the row is saved (a scanner writing over it, a move, a delete).
// The copy lives in a folder of this run inside attachedCopiesPath()
// ("run-<process id>-<random>") and is removed with its last holder (the
// row's save or cancel, the program's end); folders of runs whose program no
// longer runs (a crash) are removed the next time a copy is taken.
class AttachedCopy
{
public:
    // Copies the file at path piece by piece, read as `how` says: a copy that
    // takes long shows the progress window, whose "Anuleaza" abandons it
    // (a quiet Error). Throws the reading errors of FileStream, and
    // copyFailedMessage when the copy cannot be written (a full disk);
    // nothing is left behind then.
    static std::shared_ptr<AttachedCopy> take(const QString &path, const FileReading &how);
    ~AttachedCopy();
    AttachedCopy(const AttachedCopy &) = delete;
    AttachedCopy &operator=(const AttachedCopy &) = delete;

    QString path() const { return m_path; }
    qint64 size() const { return m_size; }
    // The first piece of the file (empty for an empty file).
    const QByteArray &first() const { return m_first; }
    // How the copy itself is read back: it is the program's own file.
    FileReading reading() const;

private:
    AttachedCopy() = default;

    QString m_path;
    qint64 m_size = 0;
    qint64 m_piece = 0;
    QByteArray m_first;
};

// The folder that holds the copies (one folder per run inside it), private
// to the user: a sibling of the opened documents' folder.
QString attachedCopiesPath();

// %1 the file attached, %2 the system's reason.
inline constexpr char copyFailedMessage[] =
    "Fisierul \"%1\" nu a fost atasat: copia lui nu a putut fi scrisa pe disc (%2). Eliberati "
    "spatiu pe disc si atasati-l din nou; randul a ramas cum era.";
