#include "desktop/savefile.h"

#include "data/error.h"

#include <QDir>
#include <QSaveFile>

void saveWholeFile(const QString &path, QByteArrayView bytes)
{
    QSaveFile file(path);
    auto fail = [&] {
        throw Error(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    // Unbuffered, and written until the system refuses: a buffered write
    // that fails only when flushed leaves QSaveFile ready to commit a short
    // file, and a short write carries no reason until the next one fails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            fail();
        done += written;
    }
    if (!file.commit())
        fail();
}
