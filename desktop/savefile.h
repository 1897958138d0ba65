#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A file written whole or not at all: the bytes go into a new temporary file
// beside the name, renamed over the name only by commit(), once every byte
// is on disk as far as the system reports. A symbolic link, a pipe or a
// device at that name is replaced, never written through. Destroyed without
// commit() (a failure, a cancel) it removes the temporary file and leaves
// the previous file untouched. Errors say "Cannot create file "<path>".
// <the system's reason>".
class FileWriter
{
public:
    explicit FileWriter(const QString &path);
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    void write(QByteArrayView bytes);
    void commit();
    QString path() const { return m_path; }

private:
    [[noreturn]] void discard(int code);

    QString m_path;
    QString m_temporary;
    bool m_open = false;
#ifdef _WIN32
    void *m_file = nullptr;
#else
    int m_fd = -1;
#endif
};

// Writes bytes as the whole new content of the file at path (a FileWriter
// given them at once).
void saveWholeFile(const QString &path, QByteArrayView bytes);
