#include "register/documents.h"

#include "data/dataset.h"
#include "data/error.h"
#include "data/piecewise.h"
#include "data/sqltext.h"
#include "data/wait.h"
#include "desktop/attachedcopy.h"
#include "desktop/desktop.h"
#include "desktop/readfile.h"
#include "desktop/savefile.h"
#include "register/warrantydatasets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
const QString contentField = QStringLiteral("continut_doc");
const QString extensionField = QStringLiteral("extensie_doc");
const QString nameField = QStringLiteral("nume_doc");

// Extensions that run code, install something, or lead the desktop
// elsewhere when opened, rather than show a document.
constexpr const char *executableExtensions[] = {
    // Windows programs, libraries and installers
    "exe", "com", "pif", "scr", "cpl", "dll", "ocx", "sys", "drv", "msi", "msp", "mst", "msu",
    "msix", "msixbundle", "appx", "appxbundle", "appinstaller", "application", "appref-ms",
    "xbap", "gadget", "diagcab", "msc", "xll",
    // Windows scripts and script hosts
    "bat", "cmd", "vb", "vbs", "vbe", "js", "jse", "ws", "wsf", "wsc", "wsh", "sct", "hta",
    "ps1", "ps1xml", "ps2", "ps2xml", "psc1", "psc2", "psd1", "psm1", "msh", "msh1", "msh2",
    "mshxml", "msh1xml", "msh2xml", "reg", "inf", "ins", "isp", "scf", "shb", "shs", "job",
    // help files that run scripts, links and shortcuts
    "chm", "hlp", "lnk", "url", "website", "library-ms", "searchconnector-ms",
    "settingcontent-ms", "mcf",
    // interpreters the users may have installed
    "jar", "jnlp", "py", "pyw", "pyc", "pyo", "pyz", "pyzw", "pl", "rb", "php", "tcl", "lua",
    // Linux and macOS
    "sh", "bash", "zsh", "csh", "ksh", "fish", "run", "bin", "out", "desktop", "appimage",
    "flatpakref", "snap", "deb", "rpm", "so", "app", "command", "tool", "pkg", "mpkg", "dmg",
    "scpt", "workflow", "terminal",
};

bool isExecutableExtension(const QString &extension)
{
    static const QSet<QString> executable = [] {
        QSet<QString> set;
        for (const char *e : executableExtensions)
            set.insert(QString::fromLatin1(e));
        return set;
    }();
    return executable.contains(extension.toLower());
}

// What opens from the register: types usual in warranty work that only
// show a document (scans and photos, invoices, office documents of the
// formats that cannot hold macros, text, archives). Anything else is
// refused; a deployment adds its own through documentTypesVariable.
constexpr const char *documentTypes[] = {
    "pdf", "jpg", "jpeg", "jpe", "jfif", "png", "gif", "bmp", "tif", "tiff", "webp", "heic",
    "heif", "docx", "xlsx", "pptx", "odt", "ods", "odp", "rtf", "txt", "csv", "zip",
};

bool isDocumentTypeName(const QString &type)
{
    if (type.isEmpty() || type.size() > 16)
        return false;
    for (QChar c : type)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

// The types allowed to open: ours and the deployment's. Throws Error for a
// setting that is not a list of extensions.
QSet<QString> allowedDocumentTypes()
{
    QSet<QString> allowed;
    for (const char *t : documentTypes)
        allowed.insert(QString::fromLatin1(t));
    const QString configured = qEnvironmentVariable(documentTypesVariable).trimmed();
    if (configured.isEmpty())
        return allowed;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (QString type : configured.split(separators, Qt::SkipEmptyParts)) {
        if (type.startsWith(u'.'))
            type.remove(0, 1);
        if (!isDocumentTypeName(type))
            throw Error(QStringLiteral("%1=\"%2\" nu este o lista valida de tipuri de documente: "
                                       "dati extensii despartite prin virgula, de exemplu "
                                       "\"doc,xls,msg\".")
                            .arg(QLatin1String(documentTypesVariable), configured));
        allowed.insert(type.toLower());
    }
    return allowed;
}

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Bidirectional controls let "cod\u202Efdp.exe" show as "codexe.pdf".
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// A colon opens an alternate data stream on Windows ("a.pdf:x.exe") or
// names a drive ("C:x").
bool hasInvalidCharacter(const QString &part)
{
    for (QChar c : part)
        if (c.unicode() < 32 || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u':'
            || isSeparator(c) || isBidiControl(c))
            return true;
    return false;
}

QString trimmedOfTrailingDotsAndSpaces(QString name)
{
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name;
}

// Windows opens the device, not a file, for "CON", "nul.pdf", "COM1 .txt"
// and the like, whatever follows the first dot.
bool isReservedDeviceName(const QString &fileName)
{
    static const QSet<QString> devices = [] {
        QSet<QString> set;
        for (const char *device : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"})
            set.insert(QString::fromLatin1(device));
        for (const QString &port : {QStringLiteral("com"), QStringLiteral("lpt")}) {
            for (int i = 0; i <= 9; ++i)
                set.insert(port + QString::number(i));
            for (const QChar digit : {QChar(0xB9), QChar(0xB2), QChar(0xB3)})
                set.insert(port + digit);
        }
        return set;
    }();
    const QString stem = trimmedOfTrailingDotsAndSpaces(fileName.section(u'.', 0, 0));
    return devices.contains(stem.toLower());
}

// The extension the desktop goes by when it opens fileName that may not be
// opened, else a null string. Windows drops trailing dots and spaces, so
// that reading has to pass as well as the name as written; a type that runs
// programs never passes, whatever the deployment allows.
QString refusedExtensionOf(const QString &fileName)
{
    const QSet<QString> allowed = allowedDocumentTypes();
    for (const QString &reading : {trimmedOfTrailingDotsAndSpaces(fileName), fileName}) {
        const qsizetype dot = reading.lastIndexOf(u'.');
        const QString extension = dot < 0 ? u""_s : reading.mid(dot + 1);
        if (isExecutableExtension(extension) || !allowed.contains(extension.toLower()))
            return extension;
    }
    return {};
}

// Refused before reading: a file near the server's 1 GB limit for one value
// takes twice its size in memory and then only breaks the connection.
qint64 documentSizeLimit()
{
    const QByteArray configured = qgetenv(documentLimitVariable).trimmed();
    if (configured.isEmpty())
        return qint64(defaultDocumentLimitMiB) << 20;
    bool ok = false;
    const int mib = configured.toInt(&ok);
    if (!ok || mib < 1 || mib > maxDocumentLimitMiB)
        throw Error(QStringLiteral("%1=\"%2\" nu este o limita valida pentru documente: dati un "
                                   "numar intreg de MiB intre 1 si %3.")
                        .arg(QLatin1String(documentLimitVariable), QString::fromLocal8Bit(configured))
                        .arg(maxDocumentLimitMiB));
    return qint64(mib) << 20;
}

// How the file the user picked is read: on a thread of its own, so that a
// share that does not answer shows the progress window and can be left.
FileReading attachedFileReading(const QString &path)
{
    FileReading how;
    how.followLinks = true; // the user picked it, a shortcut included
    how.waitForOpen = true;
    how.limit = documentSizeLimit();
    how.piece = pieceBytes();
    how.tooLarge = [path, limit = how.limit] {
        return Error(QString::fromLatin1(documentTooLargeMessage)
                         .arg(QDir::toNativeSeparators(path))
                         .arg(limit >> 20));
    };
    return how;
}

// The key of a document row as the server holds it.
ColumnValues documentKey(DataSet &docs, const QString &table)
{
    ColumnValues key;
    for (const QString &column : docs.connection()->tableInfo(table).key)
        key << qMakePair(column, docs.value(docs.currentRow(), docs.fields().indexOf(column)));
    return key;
}

// Writes the current document's bytes to the file at path, piece by piece
// from where they are: the file attached to the row being edited, the
// server, or the row itself (a list held only here, a new row's typed
// value). A cancel or a failure leaves no file and the previous one whole.
void writeDocument(DataSet &docs, const QString &path)
{
    const int content = docs.fields().indexOf(contentField);
    const int row = docs.currentRow();
    Wait wait(QStringLiteral("Se scrie documentul\u2026"));
    FileWriter out(path);
    if (const DataSet::Deferred *attached = docs.deferred(content)) {
        // The private copy taken when the file was attached.
        FileReading how;
        how.limit = QFileInfo(attached->source).size();
        how.piece = pieceBytes();
        FileStream in(attached->source, how);
        for (QByteArray piece = in.next(); !piece.isEmpty(); piece = in.next()) {
            out.write(piece);
            wait.setProgress(in.taken(), in.size());
        }
    } else if (!docs.connection() || docs.state() == DataSet::State::Insert
               || docs.isNull(row, content)) {
        out.write(docs.bytesView(row, content));
    } else {
        // The list holds no document's bytes: they come from the server.
        const QString table = firstFromTable(docs.sql());
        readInPieces(*docs.connection(), table, contentField, documentKey(docs, table),
                     [](qint64) {}, [&](QByteArrayView piece) { out.write(piece); });
    }
    out.commit();
}

// False when the user cancels the dialog.
bool chooseAndAttach(DataSet &docs, QWidget *parent)
{
    // Edit first: the data set's rules refuse before any dialog is shown.
    docs.edit();
    const QString path = Desktop::instance().openFileName(parent, QString());
    if (path.isEmpty())
        return false;
    attachFile(docs, path);
    return true;
}
// The extension's time is what links a document to it, to the microsecond.
void tieToCurrentExtension(WarrantyDataSets &sets)
{
    sets.dsEGarantiiExtDoc->setValue(QStringLiteral("data_ins"),
                                     sets.dsEGarantiiExt->value(QStringLiteral("data_ins")));
}
} // namespace

QString extensionForDocument(const QString &fileName)
{
    qsizetype start = fileName.size();
    while (start > 0 && !isSeparator(fileName[start - 1]))
        --start;
    const QString name = fileName.mid(start);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    return name.mid(dot).remove(u'.');
}

void attachFile(DataSet &docs, const QString &path)
{
    docs.edit();
    const qint64 limit = documentSizeLimit();
    const QFileInfo file(path);
    if (file.isFile() && file.size() > limit)
        throw Error(QString::fromLatin1(documentTooLargeMessage)
                        .arg(QDir::toNativeSeparators(path))
                        .arg(limit >> 20));
    const int content = docs.fields().indexOf(contentField);
    if (!docs.connection()) {
        // A list held only here keeps the bytes themselves.
        const QByteArray bytes = readWholeFile(path, attachedFileReading(path));
        docs.setValue(extensionField, Value(extensionForDocument(path)));
        docs.setValue(content, Value(bytes));
        return;
    }
    // The file as it is now is what will be stored: a private copy is taken
    // at once (a file that cannot be read, or a disk without room for the
    // copy, is said now and the row stays as it was), and the copy goes to
    // the server piece by piece when the row is saved, never whole in memory.
    const std::shared_ptr<AttachedCopy> copy = AttachedCopy::take(path, attachedFileReading(path));
    const QString table = firstFromTable(docs.sql());
    DataSet::Deferred deferred;
    deferred.source = copy->path();
    // The copy lives as long as the row may still send it.
    deferred.send = [copy, table](const ColumnValues &key, const Statements &run) {
        FileStream in(copy->path(), copy->reading());
        writeInPieces(run, table, contentField, key, [&in] { return in.next(); }, in.size());
    };
    docs.setValue(extensionField, Value(extensionForDocument(path)));
    // The row shows that it holds a document as a list read from the server does.
    docs.setDeferred(content, Value(copy->first().left(1)), std::move(deferred));
}

void attachWarrantyDocument(WarrantyDataSets &sets, QWidget *parent)
{
    chooseAndAttach(*sets.dsEGarantiiDoc, parent);
}

void attachExtensionDocument(WarrantyDataSets &sets, QWidget *parent)
{
    if (chooseAndAttach(*sets.dsEGarantiiExtDoc, parent))
        tieToCurrentExtension(sets);
}

void attachExtensionFile(WarrantyDataSets &sets, const QString &path)
{
    attachFile(*sets.dsEGarantiiExtDoc, path);
    tieToCurrentExtension(sets);
}

QString documentFilePath(const QString &folder, const QString &name, const QString &extension)
{
    // An extension document may have no name; it opens under a neutral one
    // rather than as a hidden ".ext" file.
    const QString shownName = name.isEmpty() ? QString::fromLatin1(unnamedDocument) : name;
    const bool plainFileName = !hasInvalidCharacter(shownName) && !hasInvalidCharacter(extension)
        && !QDir::isAbsolutePath(shownName) && !QDir::isAbsolutePath(extension)
        && shownName != u"." && shownName != u".." && extension != u"." && extension != u"..";
    const QString fileName = shownName + u'.' + extension;
    if (!plainFileName || isReservedDeviceName(fileName))
        throw Error(QString::fromLatin1(invalidPathMessage));
    const QString refused = refusedExtensionOf(fileName);
    if (!refused.isNull())
        throw Error(QString::fromLatin1(executableDocumentMessage)
                        .arg(refused.isEmpty() ? QStringLiteral("fara extensie")
                                               : refused.toUpper()));
    return folder + u'/' + fileName;
}

void openDocument(DataSet &docs, QWidget *)
{
    if (!docs.isActive() || docs.currentRow() < 0)
        throw Error(QString::fromLatin1(noDocumentMessage));
    const QString path = documentFilePath(Desktop::instance().openedDocumentsFolder(),
                                          docs.value(nameField).toString(),
                                          docs.value(extensionField).toString());
    // Through a temporary file and a rename: a viewer that still has the
    // previous copy open never sees a half-written file.
    writeDocument(docs, path);
    Desktop::instance().openPath(path);
}

void saveDocumentAs(DataSet &docs, QWidget *parent)
{
    const int content = docs.fields().indexOf(contentField);
    if (!docs.isActive() || docs.currentRow() < 0 || docs.isNull(docs.currentRow(), content))
        throw Error(QString::fromLatin1(noDocumentToSaveMessage));
    const QString folder = Desktop::instance().documentsFolder();
    QString proposed;
    try {
        proposed = documentFilePath(folder, docs.value(nameField).toString(),
                                    docs.value(extensionField).toString());
    } catch (const Error &) {
        // A name that cannot be a file here: the user names it.
        proposed = folder;
    }
    const QString chosen = Desktop::instance().saveFileName(parent, proposed, QString());
    if (chosen.isEmpty())
        return;
    // The program's save dialog does not ask (the export replaces its own
    // last file); a document saved over another file is asked about here.
    if (QFileInfo::exists(chosen)
        && !Desktop::instance().confirm(
            parent, QStringLiteral("Fisierul \"%1\" exista deja. Il inlocuiti?")
                        .arg(QDir::toNativeSeparators(chosen))))
        return;
    writeDocument(docs, chosen);
}
