#pragma once

#include <QByteArrayView>
#include <QString>

// Writes bytes as the whole new content of the file at path: into a new
// temporary file beside it, renamed over the name only once every byte is
// on disk as far as the system reports. A symbolic link, a pipe or a device
// at that name is replaced, never written through. On failure the previous
// file is untouched and Error says "Cannot create file "<path>". <the
// system's reason>".
void saveWholeFile(const QString &path, QByteArrayView bytes);
