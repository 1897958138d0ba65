#pragma once

#include "data/error.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

struct FileReading
{
    // The program's own files are never read through a symbolic link; a
    // file the user picked may be one.
    bool followLinks = false;
    // The program's own files are opened without waiting for a writer, so
    // a pipe in their place is refused at once; a file the user picked is
    // opened as the system opens it (a stalled share may keep it waiting).
    bool waitForOpen = false;
    qint64 limit = 1 << 20;
    // The most bytes FileStream::next() gives at once.
    qint64 piece = 1 << 20;
    // The error for a file over the limit; empty: a generic one.
    std::function<Error()> tooLarge;
    QString waitText = QStringLiteral("Se citeste fisierul\u2026");
};

// Reads the whole file on a thread of its own while the windows go on
// painting: a read that has not finished within the wait's time shows the
// progress window, and its "Anuleaza" abandons the read at once (a quiet
// Error interrupted by the user). Only a regular file is read: a link (unless
// allowed), a pipe, a device or a folder gives "Cannot open file "<path>".
// <reason>", as does a file the system will not open.
QByteArray readWholeFile(const QString &path, const FileReading &how);

// A file read in pieces, on a thread of its own that reads a little ahead,
// so that a large file never lies whole in memory. The constructor opens the
// file (the progress window comes up if that takes long, and its "Anuleaza"
// abandons it) and throws the errors readWholeFile gives for a file that
// cannot be opened or is not a regular file; next() throws those of reading.
class FileStream
{
public:
    FileStream(const QString &path, const FileReading &how);
    ~FileStream();
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    // The size the file had when opened.
    qint64 size() const;
    // The next piece (at most how.piece bytes), empty at the end. Waits within the
    // current wait, else one of its own; a file over how.limit throws.
    QByteArray next();
    // Bytes given out so far.
    qint64 taken() const { return m_taken; }

private:
    struct Shared;
    void stop();

    QString m_path;
    FileReading m_how;
    std::shared_ptr<Shared> m_job;
    qint64 m_taken = 0;
};
