/*
 * Checks that the program's own files, the remembered sign-in (LoginTable), the grid layouts and
 * the copy openDocument writes, are not read through a symbolic link or a named pipe put under
 * their name, and that writing leaves a regular file of its own there while the link's target
 * stays as it was. FolderDesktop points the opened-documents folder at a temporary "user" folder
 * and ignores openPath, so openDocument's copy lands where the test can inspect it and no viewer
 * starts. Each row builds a fresh folder with one impostor, checks reading, then writing. A second
 * slot hands LoginTable a 2 GiB sparse file and expects a refusal by size.
 */
#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/gridlayout.h"
#include "register/documents.h"
#include "signin/logintable.h"
#include "support/errortext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Only the folder and openPath are overridden; any other Desktop call goes to the base class.
class FolderDesktop : public Desktop
{
public:
    QString folder;
    // Set by each row before anything asks for it.
    QString openedDocumentsFolder() override { return folder; }
    // Opening does nothing, so only the written copy is checked.
    void openPath(const QString &) override {}
};

// Returns "<unreadable>" on failure, so a comparison with expected content fails visibly rather
// than matching an empty file.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

// The files the program keeps in the user's folders (the remembered
// sign-in, the grid layouts, the copies of opened documents) are never
// read or written through what stands in their place: a symbolic link to a
// file elsewhere, a named pipe, a link to a device that never ends.
class OwnFilesTest : public QObject
{
    Q_OBJECT
    FolderDesktop m_desktop;

private slots:
    // m_desktop lives as long as the test object, so one install covers every slot;
    // cleanupTestCase removes it.
    void initTestCase() { Desktop::install(&m_desktop); }
    void cleanupTestCase() { Desktop::install(nullptr); }

    void whatStandsInAFilesPlaceIsNeitherFollowedNorWaitedOn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("impostor");
        // 3 files times 3 impostors give 9 rows, named like "preCmd.json, named pipe".
        for (const char *file : {"preCmd.json", "VarnokLayout.json", "Garantie.pdf"})
            for (const char *impostor : {"link to a file elsewhere", "named pipe", "link to /dev/zero"})
                QTest::addRow("%s, %s", file, impostor) << file << impostor;
    }
    void whatStandsInAFilesPlaceIsNeitherFollowedNorWaitedOn()
    {
        QFETCH(QString, file);
        QFETCH(QString, impostor);
        // A new folder for each row, so one row's impostor cannot reach the next.
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath("elsewhere.txt");
        {
            QFile f(elsewhere);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not the program's");
        }
        // The user folder sits inside dir, so elsewhere.txt is outside it and the final entry list
        // sees only the program's file.
        m_desktop.folder = dir.filePath("user");
        QVERIFY(QDir().mkpath(m_desktop.folder));
        const QString path = m_desktop.folder + "/" + file;
        const QByteArray native = QFile::encodeName(path);
        // Opening a FIFO for reading without O_NONBLOCK waits for a writer that never comes, so a
        // program that simply opened it would hang here.
        if (impostor == "named pipe")
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else
            QCOMPARE(::symlink(impostor == "link to /dev/zero" ? "/dev/zero"
                                                             : QFile::encodeName(elsewhere).constData(),
                               native.constData()),
                     0);

        // Reading: refused at once, nothing taken from what the name leads to.
        if (file == "preCmd.json") {
            LoginTable table;
            // The refusal message starts with the path as given; the table must stay closed.
            const QString message = messageOf([&] { table.load(path); });
            QVERIFY2(message.startsWith(QString("Cannot open file \"%1\". ").arg(path)),
                     qPrintable(message));
            QVERIFY(!table.isOpen());
        } else if (file == "VarnokLayout.json") {
            // The layout reader answers with an empty result here instead of an error.
            QVERIFY(readGridLayouts(path, "ana").isEmpty());
        }

        // Writing: the name gets a file of its own; what it led to is untouched.
        if (file == "preCmd.json") {
            LoginTable table;
            // The table is opened and put in edit before setting the company; save writes JSON
            // holding "company":"Demo".
            table.open();
            table.edit();
            table.setCompany(QString("Demo"));
            table.save(path);
            QVERIFY(contentOf(path).contains("\"company\":\"Demo\""));
        } else if (file == "VarnokLayout.json") {
            GridLayoutState layout;
            // One column is written and must read back equal, so the write went to the name and
            // not through the link.
            layout.columns.append({"articol", 120, true});
            writeGridLayouts(path, "ana", {{"cxGrid1", layout}});
            QCOMPARE(readGridLayouts(path, "ana").value("cxGrid1"), layout);
        } else {
            // An in-memory DataSet with the field names openDocument reads; "Garantie" with "pdf"
            // is copied to "Garantie.pdf", the row's file name.
            DataSet docs(nullptr, QString());
            docs.setFields({{"nume_doc", FieldKind::Memo},
                            {"extensie_doc", FieldKind::Text, 10},
                            {"continut_doc", FieldKind::Bytes}});
            docs.open();
            docs.append();
            docs.setValue("nume_doc", Value("Garantie"));
            docs.setValue("extensie_doc", Value("pdf"));
            docs.setValue("continut_doc", Value(QByteArray("%PDF-1.4 copie")));
            docs.post();
            openDocument(docs, nullptr);
            QCOMPARE(contentOf(path), QByteArray("%PDF-1.4 copie"));
        }
        // After any of the three writes the name must be a regular file, not a link, and the
        // outside file unchanged.
        const QFileInfo written(path);
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QCOMPARE(contentOf(elsewhere), QByteArray("not the program's"));
        // Hidden entries are listed too, so a dot-named temporary left beside the file would fail
        // the check.
        QCOMPARE(QDir(m_desktop.folder).entryList(QDir::AllEntries | QDir::Hidden
                                                  | QDir::NoDotAndDotDot),
                 QStringList{file});
    }

    // A file far larger than any the program writes is not read into memory.
    void anAbsurdlyLargeFileIsNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("preCmd.json");
        QFile sparse(path);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // qint64(2) << 30 is 2 GiB; resize makes the file sparse, so the test needs no disk space.
        QVERIFY(sparse.resize(qint64(2) << 30)); // no bytes on disk
        sparse.close();
        LoginTable table;
        // The message gives the 1024 KiB cap, so the file is refused by its size and not by what
        // reading it would cost.
        QCOMPARE(messageOf([&] { table.load(path); }),
                 QString("Cannot open file \"%1\". Fisierul are mai mult de 1024 KiB, mult peste "
                         "cat poate avea un fisier al programului.").arg(path));
    }
};

QTEST_MAIN(OwnFilesTest)
#include "tst_ownfiles.moc"
