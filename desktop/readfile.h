#pragma once

#include "data/error.h"

#include <QByteArray>
#include <QString>
#include <functional>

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
