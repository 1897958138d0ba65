/*
 * Tests attaching files to warranty and extension documents and opening them again, against a
 * sandbox company database and against in-memory DataSets. TestDesktop answers the file dialog
 * with chosenFile and records errors and opened paths; PieceWatcher takes the WaitDisplay's place
 * and, after the first piece, cancels or lets another session change the row. init truncates and
 * refills the tables, resets the desktop's record and reopens WarrantyDataSets before every slot,
 * and cleanup drops the sets; goTo moves the warranty set to an article, and the document sets
 * then show that article's rows. Slots that change pieceBytes or an environment variable put it
 * back through a scope guard.
 */
#include "data/connection.h"
#include "data/dataset.h"
#include "data/error.h"
#include "data/piecewise.h"
#include "data/wait.h"
#include "desktop/attachedcopy.h"
#include "desktop/desktop.h"
#include "desktop/progresswindow.h"
#include "register/documents.h"
#include "register/warrantydatasets.h"
#include "support/errortext.h"
#include "support/filesizelimit.h"
#include "support/sandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace {
// Answers the file dialog and records what the program asks of the desktop.
class TestDesktop : public Desktop
{
public:
    // What the dialog returns; an empty string acts as the user cancelling the dialog.
    QString chosenFile;
    // Counted so a test can prove a refusal came before any dialog.
    int fileDialogs = 0;
    // "<no dialog>" differs from any filter, so comparing it with QString() proves a dialog was
    // asked for any file.
    QString filter = "<no dialog>";
    // Paths handed to the viewer, in order; empty means nothing was opened.
    QStringList opened;
    QStringList errors;
    // Set in init to cacheFolder()/documents; one slot replaces it with a path under a regular
    // file.
    QString folder;

    void showError(QWidget *, const QString &text) override { errors << text; }
    // Every confirmation the program asks is answered yes.
    bool confirm(QWidget *, const QString &) override { return true; }
    QString openFileName(QWidget *, const QString &asked) override
    {
        ++fileDialogs;
        filter = asked;
        return chosenFile;
    }
    void openPath(const QString &path) override { opened << path; }
    QString openedDocumentsFolder() override
    {
        // Created on demand; the result of mkpath is not checked, so a folder that cannot be
        // created is reported by the program's own write.
        QDir().mkpath(folder);
        return folder;
    }
};

// A seed gives the same words each run, so a failing size fails again with the same content; only
// size / 4 whole 32-bit words are filled.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A missing file yields a "<missing ...>" marker instead of empty bytes, so it never equals an
// expected document, an empty one included.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + ">";
    return f.readAll();
}

// The C library's text for an errno value, as the program's messages are expected to end with it.
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A document list held on the client, for the rules that need no server.
std::unique_ptr<DataSet> memoryDocuments()
{
    // No connection and no table name; the fields match the server's document tables.
    auto ds = std::make_unique<DataSet>(nullptr, QString());
    ds->setFields({{"nume_doc", FieldKind::Memo},
                   {"extensie_doc", FieldKind::Text, 10},
                   {"continut_doc", FieldKind::Bytes}});
    ds->open();
    return ds;
}

// The posted row becomes current, so an openDocument right after opens this document.
void addDocument(DataSet &ds, const QString &name, const QString &extension, const QByteArray &bytes)
{
    ds.append();
    ds.setValue("nume_doc", Value(name));
    ds.setValue("extensie_doc", Value(extension));
    ds.setValue("continut_doc", Value(bytes));
    ds.post();
}
// Stands in for the progress window: after the first piece it runs what the
// test asks (presses "Anuleaza", or lets a second session change the row).
class PieceWatcher : public WaitDisplay
{
public:
    // Called once, with the cancel callback that begin received.
    std::function<void(const std::function<void()> &cancel)> onFirstPiece;
    std::function<void()> cancel;
    bool fired = false;
    // The display and threshold in place before this watcher are kept and restored by the
    // destructor, so watchers can nest and nothing leaks into later slots.
    WaitDisplay *previous = WaitDisplay::installed();
    int previousShowAfter = Wait::showAfterMs();

    PieceWatcher()
    {
        WaitDisplay::install(this);
        // Threshold 0 so the wait is displayed from its first poll and progress reaches this
        // display.
        Wait::setShowAfterMs(0);
    }
    ~PieceWatcher() override
    {
        WaitDisplay::install(previous);
        Wait::setShowAfterMs(previousShowAfter);
    }
    void begin(const QString &, std::function<void()> c) override { cancel = std::move(c); }
    void progress(qint64 done, qint64 total) override
    {
        // Fires once, strictly between start and end: done 0 is before any piece and done equal to
        // total is the end, so the change happens while pieces remain.
        if (fired || done <= 0 || done >= total || !onFirstPiece)
            return;
        fired = true;
        onFirstPiece(cancel);
    }
    void end() override {}
};
} // namespace

// Attaching files to warranty and extension documents and opening them again.
class DocumentsTest : public QObject
{
    Q_OBJECT
    QString m_db;
    std::unique_ptr<Connection> m_con;
    std::unique_ptr<WarrantyDataSets> m_ds;
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Reassigned in init, which clears its record and sets its folder for each slot.
    TestDesktop m_desktop;

    // Both helpers run SQL on the sandbox database directly, not through the data sets, so checks
    // see what the server holds.
    QList<QStringList> rows(const QString &sql) { return sandbox::rows(sandbox::company(), m_db, sql); }
    void exec(const QString &sql) { sandbox::exec(sandbox::company(), m_db, sql); }

    // The documents folder is cacheFolder()/documents, so its parent is here too.
    QString cacheFolder() const { return m_tmp->path() + "/cache"; }
    QString inputFile(const QString &name, const QByteArray &bytes)
    {
        // Input files live under in/, apart from the folders writtenFiles lists.
        const QString path = m_tmp->path() + "/in/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A file the test cannot write ends the whole run, since no check could mean anything
        // without it.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // What the opened-documents folder and its parent hold.
    QStringList writtenFiles() const
    {
        // Lists the cache folder and the documents folder, leaving out the documents folder's own
        // entry in its parent, so a temporary written beside the folder shows up as well; System
        // shows pipes and sockets.
        QStringList found;
        for (const QString &dir : {cacheFolder(), m_desktop.folder})
            for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden
                                                               | QDir::System | QDir::NoDotAndDotDot))
                if (fi.absoluteFilePath() != QFileInfo(m_desktop.folder).absoluteFilePath())
                    found << fi.fileName();
        return found;
    }

    // All four sets are opened, so each call gives a fresh view of what the server holds; tests
    // use it to read back what they saved.
    std::unique_ptr<WarrantyDataSets> openSets()
    {
        auto sets = std::make_unique<WarrantyDataSets>(m_con.get());
        for (DataSet *ds : {sets->dsEGarantii, sets->dsEGarantiiDoc, sets->dsEGarantiiExt,
                            sets->dsEGarantiiExtDoc})
            ds->open();
        return sets;
    }
    static void goTo(WarrantyDataSets &sets, const QString &articol)
    {
        DataSet *w = sets.dsEGarantii;
        for (int r = 0; r < w->rowCount(); ++r)
            if (w->value(r, w->fields().indexOf("articol")).toString() == articol) {
                w->moveTo(r);
                return;
            }
        qFatal("no warranty %s", qPrintable(articol));
    }

private slots:
    void initTestCase()
    {
        // Test mode makes Qt's standard locations test folders, so the program's own folders do
        // not touch the user's.
        QStandardPaths::setTestModeEnabled(true);
        Desktop::install(&m_desktop);
        // One sandbox database for the whole run; init refills its tables for each slot.
        m_db = sandbox::createCompanyDb("documents");
        m_con = std::make_unique<Connection>("varnok_company", true);
        m_con->setDatabase(m_db);
    }

    void cleanupTestCase() { Desktop::install(nullptr); }

    void init()
    {
        // U1 a customer's warranty with one document and an extension without
        // any; U2 a dealer's; U3 a customer's without documents.
        exec("truncate e_garantii, e_garantii_doc, e_garantii_ext, e_garantii_ext_doc, "
             "factura_linie, articol, partener cascade;"
             "insert into partener values ('Client SRL', false), ('Dealer SRL', true);"
             "insert into articol (articol, producator) values ('U1', 'Stihl'), ('U2', 'Stihl'), "
             "('U3', 'Bosch');"
             "insert into factura_linie (data_doc, tip_doc, nr_doc, partener, articol) values "
             "('2024-01-10', 'FACT', '100', 'Client SRL', 'U1'),"
             "('2024-01-11', 'FACT', '101', 'Dealer SRL', 'U2'),"
             "('2024-01-12', 'FACT', '102', 'Client SRL', 'U3');"
             "insert into e_garantii (articol, data_garantie, nr_garantie) values "
             "('U1', '2024-02-01', 'G-1'), ('U2', '2024-02-02', 'G-2'), ('U3', '2024-02-03', 'G-3');"
             "insert into e_garantii_doc (articol, data_ins, nume_doc, extensie_doc, continut_doc) "
             "values ('U1', '2024-03-01 10:00:00', 'factura', 'pdf', 'old'),"
             "('U2', '2024-03-01 10:00:00', 'dealer', 'pdf', 'dealer');"
             "insert into e_garantii_ext (articol, data_ins, nr_garantie_ext) values "
             "('U1', '2024-04-01 09:00:00.654321', 'E-1'), ('U2', '2024-04-02 09:00:00', 'E-2');");
        // A new temporary folder for each slot, so copies and input files from one slot cannot be
        // found by the next.
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_desktop = TestDesktop();
        m_desktop.folder = cacheFolder() + "/documents";
        m_ds = openSets();
    }

    // Drops the sets, with any row left in Insert or Edit, before the next init truncates the
    // tables.
    void cleanup() { m_ds.reset(); }

    void aLargeFileTravelsUnchangedToTheOpenedCopy()
    {
        // 6 MiB and 3 bytes, so the size is not a multiple of a piece.
        const QByteArray bytes = randomBytes(6 * 1024 * 1024 + 3, 7);
        // Two dots and a capital extension: the extension is taken after the last dot and keeps
        // its case, "PDF".
        m_desktop.chosenFile = inputFile("scan.final.PDF", bytes);
        goTo(*m_ds, "U3");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // U3 has no documents, so attaching starts a new row in Insert.
        attachWarrantyDocument(*m_ds, nullptr);
        QCOMPARE(doc->state(), DataSet::State::Insert);
        QCOMPARE(doc->value("extensie_doc"), Value("PDF"));
        doc->setValue("nume_doc", Value("Garantie 12"));
        doc->post();
        // Length and md5 are computed on the server, so the 6 MiB need not come back to be
        // compared.
        QCOMPARE(rows("select nume_doc, extensie_doc, length(continut_doc), md5(continut_doc) "
                      "from e_garantii_doc where articol = 'U3'"),
                 (QList<QStringList>{{"Garantie 12", "PDF", QString::number(bytes.size()),
                                      QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()}}));

        auto reread = openSets();
        goTo(*reread, "U3");
        QCOMPARE(reread->dsEGarantiiDoc->rowCount(), 1);
        // Opened from a freshly read set, so the bytes come from the server; the copy is named
        // nume_doc, a dot and extensie_doc.
        openDocument(*reread->dsEGarantiiDoc, nullptr);
        const QString expected = m_desktop.folder + "/Garantie 12.PDF";
        QCOMPARE(m_desktop.opened, QStringList{expected});
        QVERIFY(readFile(expected) == bytes);
        QCOMPARE(writtenFiles(), QStringList{"Garantie 12.PDF"}); // no temporary left behind
    }

    // Documents go to the server and come back in pieces: sizes around a
    // piece's edges, through a new row and over an existing document, each
    // stored and opened byte for byte, and the list never holding more than
    // a document's first byte.
    void documentsTravelInPiecesUnchanged_data()
    {
        QTest::addColumn<qint64>("piece");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("articol"); // U3: a new row; U1: over its document
        const qint64 p = 4096;
        // Six sizes, 0, 1, 4095, 4096, 4097 and 12293 bytes, each onto U3's empty list and over
        // U1's document: 12 rows.
        for (const auto &[name, size] : std::initializer_list<std::pair<const char *, qint64>>{
                 {"empty", 0}, {"one byte", 1}, {"a piece less one", p - 1}, {"a piece", p},
                 {"a piece and one", p + 1}, {"three pieces and some", 3 * p + 5}}) {
            QTest::addRow("%s, new", name) << p << size << "U3";
            QTest::addRow("%s, replacing", name) << p << size << "U1";
        }
        // 5 MiB and 3 bytes in 1 MiB pieces: five whole pieces and one of 3 bytes.
        QTest::newRow("several MB in MiB pieces") << qint64(1 << 20) << qint64(5 * (1 << 20) + 3) << "U3";
    }
    void documentsTravelInPiecesUnchanged()
    {
        QFETCH(qint64, piece);
        QFETCH(qint64, size);
        QFETCH(QString, articol);
        const qint64 savedPiece = pieceBytes();
        // The piece size is global; the guard restores it even when a check returns early.
        setPieceBytes(piece);
        auto restore = qScopeGuard([savedPiece] { setPieceBytes(savedPiece); });
        // The seed follows the size, so each size has different content.
        const QByteArray bytes = randomBytes(size, quint32(size) + 1);
        const QString file = inputFile("scan.pdf", bytes);
        goTo(*m_ds, articol);
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // On U1 the existing document is taken into Edit; on U3 a new row is begun.
        attachFile(*doc, file);
        doc->setValue("nume_doc", Value("scan"));
        // Before the save the copy comes from the file itself.
        openDocument(*doc, nullptr);
        QVERIFY(readFile(m_desktop.folder + "/scan.pdf") == bytes);
        doc->post();
        // Count 1 shows replacing U1's document adds no second row; the summed length and every
        // md5 must match the file.
        QCOMPARE(rows("select count(*), sum(length(continut_doc)), "
                      "bool_and(md5(continut_doc) = '" + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()
                      + "') from e_garantii_doc where articol = '" + articol + "'"),
                 (QList<QStringList>{{"1", QString::number(size), "t"}}));
        // No large object is left in the server's catalog after the save.
        QCOMPARE(rows("select count(*) from pg_largeobject_metadata"), QList<QStringList>{{"0"}});

        auto reread = openSets();
        goTo(*reread, articol);
        DataSet *listed = reread->dsEGarantiiDoc;
        QCOMPARE(listed->rowCount(), 1);
        // The list holds at most a document's first byte: 0 bytes for the empty document, 1 for
        // every other size.
        QCOMPARE(listed->bytesView(0, listed->fields().indexOf("continut_doc")).size(), qMin<qint64>(size, 1));
        // The copy made before the save is removed, so the next check proves this open wrote it
        // from the server.
        QFile::remove(m_desktop.folder + "/scan.pdf");
        openDocument(*listed, nullptr);
        QVERIFY(readFile(m_desktop.folder + "/scan.pdf") == bytes);
        QCOMPARE(writtenFiles(), QStringList{"scan.pdf"});
    }

    // "Anuleaza" in the middle: an open leaves no file (and the previous
    // copy whole), a save leaves the row on the server as it was and the
    // row still being edited, ready to be saved again.
    void aCancelInTheMiddleLeavesNothingHalfDone_data()
    {
        QTest::addColumn<bool>("opening");
        QTest::newRow("opening") << true;
        QTest::newRow("saving") << false;
    }
    void aCancelInTheMiddleLeavesNothingHalfDone()
    {
        QFETCH(bool, opening);
        const qint64 savedPiece = pieceBytes();
        // 4096-byte pieces of 20 * 4096 + 7 bytes make 21 pieces, so a cancel after the first
        // leaves most undone.
        setPieceBytes(4096);
        auto restore = qScopeGuard([savedPiece] { setPieceBytes(savedPiece); });
        const QByteArray bytes = randomBytes(20 * 4096 + 7, 5);
        goTo(*m_ds, "U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        const QString path = m_desktop.folder + "/factura.pdf";
        if (opening) {
            // For opening, the server's document is replaced by the random bytes through SQL, and
            // a previous copy is put where the new one would go.
            exec("update e_garantii_doc set continut_doc = decode('" + bytes.toHex()
                 + "', 'hex') where articol = 'U1'");
            QDir().mkpath(m_desktop.folder);
            QFile previous(path);
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("previous copy");
            previous.close();
        } else {
            // For saving, the file goes over U1's 'old' document, putting the row in Edit.
            attachFile(*doc, inputFile("scan.pdf", bytes));
        }
        Error::Interrupted how = Error::Interrupted::No;
        {
            // The watcher's scope ends before the checks, putting the previous display and
            // threshold back.
            PieceWatcher watcher;
            // Calls the cancel from inside progress, as a press on Anuleaza would during the
            // transfer.
            watcher.onFirstPiece = [](const std::function<void()> &cancel) { cancel(); };
            try {
                if (opening)
                    openDocument(*doc, nullptr);
                else
                    doc->post();
            } catch (const Error &e) {
                // interrupted() tells a cancel by the user from other failures.
                how = e.interrupted();
            }
            QVERIFY(watcher.fired);
        }
        QCOMPARE(how, Error::Interrupted::ByUser);
        if (opening) {
            // The cancelled open left the previous copy whole, no other file beside it, and
            // nothing handed to the viewer.
            QCOMPARE(readFile(path), QByteArray("previous copy"));
            QCOMPARE(writtenFiles(), QStringList{"factura.pdf"});
            QCOMPARE(m_desktop.opened, QStringList());
            return;
        }
        // The server row still holds 'pdf' and 'old', and no large object remains.
        QCOMPARE(rows("select extensie_doc, encode(continut_doc, 'escape') from e_garantii_doc "
                      "where articol = 'U1'"),
                 (QList<QStringList>{{"pdf", "old"}}));
        QCOMPARE(rows("select count(*) from pg_largeobject_metadata"), QList<QStringList>{{"0"}});
        // The row stays in Edit, and a second post stores the whole file, so the cancel left what
        // was attached usable.
        QCOMPARE(doc->state(), DataSet::State::Edit);
        doc->post();
        QCOMPARE(rows("select length(continut_doc) from e_garantii_doc where articol = 'U1'"),
                 QList<QStringList>{{QString::number(bytes.size())}});
    }

    // Someone else changes the document, or the link breaks, while it is
    // moving: the user reads why, no file or row is left half-written.
    void aFailureInTheMiddleIsToldAndLeavesNothingHalfWritten_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("opening, row deleted") << "open delete" << QString(changedWhileReadMessage);
        QTest::newRow("opening, document replaced") << "open replace" << QString(changedWhileReadMessage);
        // Behind a pooler the server's end is broken, not the program's link:
        // the pooler's own words reach the user.
        QTest::newRow("saving, link broken") << "save terminate"
            << (qEnvironmentVariableIsSet("VARNOK_SANDBOX_POOLER")
                    ? QString()
                    : QString("Legatura cu serverul s-a intrerupt; modificarea nu a fost salvata. "
                              "Incercati din nou."));
        // The file itself may go (what is stored is the copy taken when it
        // was attached); the copy gone from under the program fails the save.
        QTest::newRow("saving, copy gone before the save") << "save unlink" << "Cannot open file";
        QTest::newRow("saving, row deleted before the save") << "save delete" << "Update failed. Found 0 records";
    }
    void aFailureInTheMiddleIsToldAndLeavesNothingHalfWritten()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        const qint64 savedPiece = pieceBytes();
        setPieceBytes(4096);
        auto restore = qScopeGuard([savedPiece] { setPieceBytes(savedPiece); });
        const QByteArray bytes = randomBytes(20 * 4096 + 7, 9);
        goTo(*m_ds, "U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        const bool opening = what.startsWith("open");
        const QString file = inputFile("scan.pdf", bytes);
        if (opening)
            exec("update e_garantii_doc set continut_doc = decode('" + bytes.toHex()
                 + "', 'hex') where articol = 'U1'");
        else
            attachFile(*doc, file);
        if (what == "save unlink") {
            QVERIFY(QFile::remove(file));
            // deferred(...)->source is the path of the copy taken when the file was attached.
            QVERIFY(QFile::remove(doc->deferred(doc->fields().indexOf("continut_doc"))->source));
        }
        if (what == "save delete")
            exec("delete from e_garantii_doc where articol = 'U1'");
        QString shown;
        {
            PieceWatcher watcher;
            // Runs after the first piece, while the transfer is under way; exec changes the server
            // from outside the program's data sets.
            watcher.onFirstPiece = [&](const std::function<void()> &) {
                if (what == "open delete")
                    exec("delete from e_garantii_doc where articol = 'U1'");
                else if (what == "open replace")
                    exec("update e_garantii_doc set continut_doc = 'other' where articol = 'U1'");
                else if (what == "save terminate") // the session in the middle of the save
                    exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = "
                         "current_database() and pid <> pg_backend_pid() and state in "
                         "('idle in transaction', 'active')");
            };
            shown = messageOf([&] {
                if (opening)
                    openDocument(*doc, nullptr);
                else
                    doc->post();
            });
            // For the removed copy and the deleted row, the failure comes before any piece, so the
            // watcher never fires.
            QCOMPARE(watcher.fired, what != "save unlink" && what != "save delete");
        }
        QVERIFY2(!shown.isEmpty() && shown.startsWith(message), qPrintable(shown));
        // In every row no copy is written and nothing is opened.
        QCOMPARE(writtenFiles(), QStringList());
        QCOMPARE(m_desktop.opened, QStringList());
        if (!opening) {
            // A failed save leaves the row in Edit, no large object, and U1's 'old' content unless
            // the row was deleted.
            QCOMPARE(doc->state(), DataSet::State::Edit);
            QCOMPARE(rows("select count(*) from pg_largeobject_metadata"), QList<QStringList>{{"0"}});
            if (what != "save delete")
                QCOMPARE(rows("select encode(continut_doc, 'escape') from e_garantii_doc "
                              "where articol = 'U1'"),
                         QList<QStringList>{{"old"}});
        }
    }

    void attachingEditsTheDocumentAndCancelKeepsTheEdit_data()
    {
        QTest::addColumn<QString>("articol");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<int>("state");
        QTest::newRow("existing document, file chosen") << "U1" << true << int(DataSet::State::Edit);
        QTest::newRow("existing document, cancelled") << "U1" << false << int(DataSet::State::Edit);
        QTest::newRow("empty list, file chosen") << "U3" << true << int(DataSet::State::Insert);
        QTest::newRow("empty list, cancelled") << "U3" << false << int(DataSet::State::Insert);
    }
    void attachingEditsTheDocumentAndCancelKeepsTheEdit()
    {
        QFETCH(QString, articol);
        QFETCH(bool, choose);
        QFETCH(int, state);
        // An empty chosenFile makes the dialog's answer a cancel.
        m_desktop.chosenFile = choose ? inputFile("poza.jpeg", "JFIF") : QString();
        goTo(*m_ds, articol);
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // Taken before attaching, to show that a cancelled dialog leaves both values as they were.
        const Value extension = doc->value("extensie_doc");
        const Value content = doc->value("continut_doc");
        attachWarrantyDocument(*m_ds, nullptr);
        QCOMPARE(m_desktop.fileDialogs, 1);
        // An empty filter means the dialog offers any file.
        QCOMPARE(m_desktop.filter, QString()); // any file
        // U1's existing document goes into Edit, U3's empty list into Insert, and a cancelled
        // dialog leaves that state in place.
        QCOMPARE(int(doc->state()), state);
        QCOMPARE(doc->value("extensie_doc"), choose ? Value("jpeg") : extension);
        // The list shows a document by its first byte; the file goes when the row is saved.
        QCOMPARE(doc->value("continut_doc"), choose ? Value(QByteArray("J")) : content);
        if (articol == "U1" && choose) {
            doc->post(); // replaces the document's file, adds none
            QCOMPARE(rows("select nume_doc, extensie_doc, encode(continut_doc, 'escape') "
                          "from e_garantii_doc where articol = 'U1'"),
                     (QList<QStringList>{{"factura", "jpeg", "JFIF"}}));
        }
    }

    // Copies a program that crashed left behind are removed the next time
    // a file is attached; those of a program still running are not.
    void copiesLeftByAnEndedProgramAreRemoved_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("ended") << false;
        QTest::newRow("still running") << true;
    }
    void copiesLeftByAnEndedProgramAreRemoved()
    {
        QFETCH(bool, running);
        // The root under which each running program keeps its attached copies.
        const QString root = attachedCopiesPath();
        // A folder as a program leaves it, named after its process.
        const qint64 pid = running ? QCoreApplication::applicationPid() : 0x7ffffff0;
        // Named as the program names its folders: "run-", the pid, a dash and 16 hexadecimal
        // characters.
        const QString left = root + QString("/run-%1-0123456789abcdef").arg(pid);
        QVERIFY(QDir().mkpath(left));
        QFile copy(left + "/copy-1");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("leftover");
        copy.close();
        // Removes the folder whether or not the program did, so a failing row leaves nothing
        // behind.
        auto tidy = qScopeGuard([&] { QDir(left).removeRecursively(); });
        goTo(*m_ds, "U3");
        // Attaching a file is what clears the folders of ended programs.
        attachFile(*m_ds->dsEGarantiiDoc, inputFile("act.pdf", "ACT"));
        QCOMPARE(QFile::exists(left + "/copy-1"), running);
        // This run's own copy is there until the row is cancelled.
        const QString own = m_ds->dsEGarantiiDoc->deferred(
            m_ds->dsEGarantiiDoc->fields().indexOf("continut_doc"))->source;
        QVERIFY(QFile::exists(own));
        // The run's own copy is one folder below the root, like the folder made above.
        QCOMPARE(QFileInfo(QFileInfo(own).path()).path(), root);
        // Cancelling the row removes its copy.
        m_ds->dsEGarantiiDoc->cancel();
        QVERIFY(!QFile::exists(own));
    }

    void aDroppedFileGoesThroughTheSameRules()
    {
        const QString file = inputFile("bon.png", "PNG");
        goTo(*m_ds, "U2");
        // attachFile, as a drop uses it, refuses the dealer's warranty with the same message as
        // the dialog path's "document" row.
        QCOMPARE(messageOf([&] { attachFile(*m_ds->dsEGarantiiDoc, file); }),
                 QString("Garantie adaugata de dealer, nu se poate modifica."));
        goTo(*m_ds, "U3");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        attachFile(*doc, file);
        QCOMPARE(doc->state(), DataSet::State::Insert);
        QCOMPARE(doc->value("extensie_doc"), Value("png"));
        // The list shows the first byte of "PNG"; no dialog was opened for a dropped file.
        QCOMPARE(doc->value("continut_doc"), Value(QByteArray("P")));
        QCOMPARE(m_desktop.fileDialogs, 0);
        doc->setValue("nume_doc", Value("bon"));
        doc->post();
        QCOMPARE(rows("select encode(continut_doc, 'escape') from e_garantii_doc where articol = 'U3'"),
                 QList<QStringList>{{"PNG"}});
    }

    void aDealersWarrantyRefusesBeforeTheFileDialog_data()
    {
        QTest::addColumn<bool>("emptyList");
        QTest::addColumn<QString>("message");
        // The message differs by whether the dealer's warranty already has a document.
        QTest::newRow("document") << false << "Garantie adaugata de dealer, nu se poate modifica.";
        QTest::newRow("no documents yet")
            << true << "Garantie adaugata de dealer, nu puteti adauga documente.";
    }
    void aDealersWarrantyRefusesBeforeTheFileDialog()
    {
        QFETCH(bool, emptyList);
        QFETCH(QString, message);
        if (emptyList) {
            exec("delete from e_garantii_doc where articol = 'U2'");
            // Reopened so the sets see the deletion.
            m_ds = openSets();
        }
        m_desktop.chosenFile = inputFile("x.pdf", "x");
        goTo(*m_ds, "U2");
        QCOMPARE(messageOf([&] { attachWarrantyDocument(*m_ds, nullptr); }), message);
        // Refused before any dialog, with the document set still in Browse.
        QCOMPARE(m_desktop.fileDialogs, 0);
        QCOMPARE(m_ds->dsEGarantiiDoc->state(), DataSet::State::Browse);
    }

    void anExtensionDocumentTakesTheExtensionsTimeToTheMicrosecond_data()
    {
        QTest::addColumn<QString>("articol");
        QTest::addColumn<QString>("dataIns");
        // U1's time keeps its microseconds; U2, a dealer's warranty, is allowed here, unlike its
        // warranty documents.
        QTest::newRow("customer") << "U1" << "2024-04-01 09:00:00.654321";
        QTest::newRow("dealer's warranty is allowed") << "U2" << "2024-04-02 09:00:00";
    }
    void anExtensionDocumentTakesTheExtensionsTimeToTheMicrosecond()
    {
        QFETCH(QString, articol);
        QFETCH(QString, dataIns);
        const QByteArray bytes = randomBytes(100000, 3);
        m_desktop.chosenFile = inputFile("anexa.tiff", bytes);
        goTo(*m_ds, articol);
        DataSet *extDoc = m_ds->dsEGarantiiExtDoc;
        attachExtensionDocument(*m_ds, nullptr);
        QCOMPARE(m_desktop.fileDialogs, 1);
        QCOMPARE(extDoc->state(), DataSet::State::Insert);
        // data_ins is a Timestamp copied from the extension row, and toString gives it to the
        // microsecond, e.g. "2024-04-01 09:00:00.654321".
        const Value stamp = extDoc->value("data_ins");
        QVERIFY(stamp.is<Timestamp>());
        QCOMPARE(stamp.toString(), dataIns);
        QCOMPARE(extDoc->value("extensie_doc"), Value("tiff"));
        extDoc->setValue("nume_doc", Value("anexa"));
        extDoc->post();
        // The server stores the same time, name and 100000 bytes.
        QCOMPARE(rows("select data_ins, nume_doc, length(continut_doc) from e_garantii_ext_doc"),
                 (QList<QStringList>{{dataIns, "anexa", "100000"}}));

        auto reread = openSets();
        goTo(*reread, articol);
        QCOMPARE(reread->dsEGarantiiExtDoc->rowCount(), 1);
        openDocument(*reread->dsEGarantiiExtDoc, nullptr);
        QVERIFY(readFile(m_desktop.folder + "/anexa.tiff") == bytes);
    }

    void cancellingAnExtensionDocumentLeavesItsRowBeingAdded()
    {
        goTo(*m_ds, "U1");
        // chosenFile is empty after init, so the dialog is cancelled.
        attachExtensionDocument(*m_ds, nullptr);
        QCOMPARE(m_desktop.fileDialogs, 1);
        QCOMPARE(m_ds->dsEGarantiiExtDoc->state(), DataSet::State::Insert);
        // The new row stays in Insert with no content at all, not a first byte.
        QVERIFY(m_ds->dsEGarantiiExtDoc->value("continut_doc").isNull());
    }

    void extensionOfAFileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extension");
        // The extension is what follows the last dot of the last name part: a dot in a folder does
        // not count, a backslash also parts folders, a trailing dot gives none, and ".profil"
        // gives "profil".
        QTest::newRow("last dot counts") << "/tmp/scan.final.PDF" << "PDF";
        QTest::newRow("no dot") << "/tmp/scan" << "";
        QTest::newRow("dot in a folder only") << "/x.y/scan" << "";
        QTest::newRow("backslash folder") << "C:\\acte.2024\\scan" << "";
        QTest::newRow("trailing dot") << "/tmp/arhiva." << "";
        QTest::newRow("leading dot") << "/tmp/.profil" << "profil";
        QTest::newRow("bare name") << "foto.jpeg" << "jpeg";
    }
    void extensionOfAFileName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, extension);
        QCOMPARE(extensionForDocument(fileName), extension);
    }

    void theNameBecomesOneFileInTheFolderOrNothingIsWritten_data()
    {
        // One message for every name that cannot become a single file in the folder.
        const QString invalid = "Invalid characters in path";
        // Names the refused type in capitals, or "fara extensie" when there is none.
        auto refused = [](const char *ext) {
            return QString("Documentele de tip %1 nu se deschid din registru, deoarece ar putea "
                           "rula un program.").arg(ext);
        };
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("file");  // in the folder, when the name is accepted
        QTest::addColumn<QString>("error"); // of opening; %1 stands for the folder

        QTest::newRow("plain") << "Garantie 12" << "pdf" << "Garantie 12.pdf" << "";
        QTest::newRow("no extension") << "scan" << "" << "" << refused("fara extensie");
        QTest::newRow("dots and Romanian letters") << "Factură nr. 3.2" << "docx"
                                                   << "Factură nr. 3.2.docx" << "";
        // Only the last extension counts, so "setup.exe" with "pdf" opens as a PDF.
        QTest::newRow("executable before a harmless extension") << "setup.exe" << "pdf"
                                                                << "setup.exe.pdf" << "";
        // 300 'a' plus ".pdf" is 304 characters: the path is accepted, and creating the file fails
        // with ENAMETOOLONG; arg("%1", ...) keeps a %1 for the folder, filled in by the slot.
        const QString longName = QString(300, 'a') + ".pdf";
        QTest::newRow("too long for the file system")
            << QString(300, 'a') << "pdf" << longName
            << QString("Cannot create file \"%1/%2\". %3").arg("%1", longName, systemText(ENAMETOOLONG));

        // Each of eight characters (quote, angle brackets, pipe, tab, newline, 0x01, 0x1f) is
        // tried in the name and in the extension; row names carry it percent-encoded.
        for (const char *c : {"\"", "<", ">", "|", "\t", "\n", "\x01", "\x1f"}) {
            QTest::addRow("name with %s", QByteArray(c).toPercentEncoding().constData())
                << QString("a%1b").arg(c) << "pdf" << "" << invalid;
            QTest::addRow("extension with %s", QByteArray(c).toPercentEncoding().constData())
                << "a" << QString("p%1").arg(c) << "" << invalid;
        }
        // Allowed for extension documents: opens under a neutral name.
        QTest::newRow("empty name") << "" << "pdf" << "document.pdf" << "";
        QTest::newRow("like a device, but longer") << "CONTRACT" << "pdf" << "CONTRACT.pdf" << "";
        QTest::newRow("port number past 9") << "com10" << "pdf" << "com10.pdf" << "";
        // Device names are refused in any case, with a trailing space, with an extension of their
        // own ("nul.tar"), with a superscript digit, and as "conout$".
        for (const char *device : {"CON", "prn", "Aux", "NUL", "COM1", "lpt9", "CON ", "nul.tar",
                                   "COM\u00b9", "conout$"})
            QTest::addRow("device %s", device) << QString::fromUtf8(device) << "pdf" << "" << invalid;
        QTest::newRow("device as the whole name") << "con" << "" << "" << invalid;
        // A colon is refused in the name and in the extension alike.
        QTest::newRow("colon: a stream of a file") << "factura.pdf:ascuns" << "txt" << "" << invalid;
        QTest::newRow("colon in the extension") << "factura" << "pdf:ascuns" << "" << invalid;
        // Text direction controls in the name or extension are refused.
        QTest::newRow("right-to-left override") << QString::fromUtf8("Factura \u202Efdp.exe")
                                                << "pdf" << "" << invalid;
        QTest::newRow("right-to-left override in the extension")
            << "poza" << QString::fromUtf8("\u202Egpj") << "" << invalid;
        QTest::newRow("isolate") << QString::fromUtf8("a\u2067b") << "pdf" << "" << invalid;
        // Absolute paths, drives, either separator and the names "." and ".." are refused wherever
        // they appear.
        QTest::newRow("absolute name") << "/tmp/victim" << "pdf" << "" << invalid;
        QTest::newRow("drive") << "C:victim" << "pdf" << "" << invalid;
        QTest::newRow("windows absolute") << "C:\\Windows\\victim" << "pdf" << "" << invalid;
        QTest::newRow("slash") << "../victim" << "pdf" << "" << invalid;
        QTest::newRow("backslash") << "..\\victim" << "pdf" << "" << invalid;
        QTest::newRow("separator in extension") << "a" << "/../b" << "" << invalid;
        QTest::newRow("dot") << "." << "pdf" << "" << invalid;
        QTest::newRow("dot dot") << ".." << "pdf" << "" << invalid;
        QTest::newRow("extension dot dot") << "a" << ".." << "" << invalid;

        // Program types are refused with their name in capitals; a trailing dot or space does not
        // hide one, and with no extension the name's own last one counts, so "x.vbs" with " . " is
        // refused as VBS.
        QTest::newRow("exe") << "setup" << "exe" << "" << refused("EXE");
        QTest::newRow("upper case") << "run" << "Sh" << "" << refused("SH");
        QTest::newRow("desktop entry") << "x" << "desktop" << "" << refused("DESKTOP");
        QTest::newRow("library") << "x" << "so" << "" << refused("SO");
        QTest::newRow("powershell") << "x" << "PS1" << "" << refused("PS1");
        QTest::newRow("trailing dot") << "x" << "exe." << "" << refused("EXE");
        QTest::newRow("trailing space") << "x" << "exe " << "" << refused("EXE");
        QTest::newRow("in the name") << "x.bat" << "" << "" << refused("BAT");
        QTest::newRow("in the name, spaces after") << "x.vbs" << " . " << "" << refused("VBS");
        // With a colon the name is refused as invalid, not as a program.
        QTest::newRow("stream of an executable") << "x" << "exe:zz" << "" << invalid;
    }
    void theNameBecomesOneFileInTheFolderOrNothingIsWritten()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString folder = m_desktop.folder;

        QString path;
        // messageOf gives the thrown message, or an empty string when the call returns; path is
        // set only on success.
        const QString pathError = messageOf([&] { path = documentFilePath(folder, name, extension); });
        if (file.isEmpty()) {
            QCOMPARE(pathError, error);
        } else {
            QCOMPARE(pathError, QString());
            QCOMPARE(path, folder + "/" + file);
        }

        // The same name then goes through openDocument on an in-memory row, so both paths must
        // agree.
        auto docs = memoryDocuments();
        addDocument(*docs, name, extension, "continut");
        const QString openError = messageOf([&] { openDocument(*docs, nullptr); });
        if (error.isEmpty()) {
            QCOMPARE(openError, QString());
            QCOMPARE(m_desktop.opened, QStringList{path});
            QCOMPARE(readFile(path), QByteArray("continut"));
            QCOMPARE(writtenFiles(), QStringList{file});
        } else {
            // An error with %1 gets the folder filled in before the comparison.
            QCOMPARE(openError, error.contains("%1") ? error.arg(folder) : error);
            QCOMPARE(m_desktop.opened, QStringList());
            // On any refusal nothing is handed to the viewer and no file is written.
            QCOMPARE(writtenFiles(), QStringList());
        }
    }

    // What opens is a list of document types; everything else, programs
    // and whatever leads the desktop elsewhere or runs macros included, is
    // refused. A deployment adds types of its own, never one that runs a
    // program.
    void onlyDocumentTypesOpen_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("added"); // VARNOK_DOCUMENT_TYPES; empty: unset
        QTest::addColumn<bool>("refused");
        for (const char *e : {"pdf", "jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp",
                              "heic", "docx", "xlsx", "pptx", "odt", "ods", "odp", "rtf", "txt",
                              "csv", "zip"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QByteArray() << false;
        // Program, script, installer, link and macro types, and the last group a list of programs
        // alone would miss, are all refused.
        for (const char *e : {"exe", "com", "scr", "pif", "cpl", "msc", "msi", "msp", "msix",
                              "appx", "application", "appref-ms", "xbap", "gadget", "dll", "xll",
                              "bat", "cmd", "vbs", "vbe", "js", "jse", "wsf", "wsh", "wsc", "sct",
                              "hta", "ps1", "psm1", "psd1", "reg", "inf", "scf", "chm", "hlp",
                              "lnk", "url", "settingcontent-ms", "library-ms", "jar", "jnlp",
                              "py", "pyw", "pl", "rb", "desktop", "sh", "bash", "zsh", "run",
                              "appimage", "deb", "rpm", "so", "app", "command", "pkg", "dmg",
                              // what a list of programs missed
                              "rdp", "iso", "img", "vhd", "vhdx", "search-ms", "theme",
                              "themepack", "cab", "cer", "crt", "der", "mdb", "accde", "ade",
                              "adp", "iqy", "slk", "html", "htm", "svg", "mht", "xhtml", "xnk",
                              "grp", "printerexport", "docm", "xlsm", "eml", "msg", "doc", "xls"})
            QTest::addRow("%s", e) << QString::fromLatin1(e) << QByteArray() << true;
        // Spaces, a leading dot, capitals and a semicolon are all accepted in the list, so "msg"
        // and "xls" then open.
        QTest::newRow("added by the deployment") << "msg" << QByteArray("doc, .MSG;xls") << false;
        QTest::newRow("another added") << "xls" << QByteArray("doc, .MSG;xls") << false;
        QTest::newRow("not among those added") << "eml" << QByteArray("doc,msg") << true;
        // A program type stays refused even when the deployment lists it.
        QTest::newRow("a program added") << "exe" << QByteArray("exe") << true;
    }
    void onlyDocumentTypesOpen()
    {
        QFETCH(QString, extension);
        QFETCH(QByteArray, added);
        QFETCH(bool, refused);
        // An unset variable reads back as a null array, so isNull tells it from one set empty, and
        // the guard restores whichever was there.
        const QByteArray saved = qgetenv(documentTypesVariable);
        if (added.isEmpty())
            qunsetenv(documentTypesVariable);
        else
            qputenv(documentTypesVariable, added);
        auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv(documentTypesVariable);
            else
                qputenv(documentTypesVariable, saved);
        });
        const QString expected = refused
            ? QString(executableDocumentMessage).arg(extension.toUpper())
            : QString();
        // Lower and upper case give the same result.
        for (const QString &e : {extension, extension.toUpper()}) {
            QCOMPARE(messageOf([&] { documentFilePath(m_desktop.folder, "Garantie", e); }),
                     expected);
            // The name's own last extension is what the desktop goes by when
            // the document has none; written as it stands (a final dot) it
            // has no type at all.
            QCOMPARE(messageOf([&] { documentFilePath(m_desktop.folder, "Garantie." + e, ""); }),
                     refused ? expected
                             : QString(executableDocumentMessage).arg("fara extensie"));
        }
    }

    void aListOfTypesThatIsNotOneIsSaidSo()
    {
        // "../exe" is not an extension, so the whole list is rejected and every open fails,
        // allowed types included; the guard unsets the variable afterwards.
        qputenv(documentTypesVariable, "doc,../exe");
        auto restore = qScopeGuard([] { qunsetenv(documentTypesVariable); });
        QCOMPARE(messageOf([&] { documentFilePath(m_desktop.folder, "Garantie", "pdf"); }),
                 QString("VARNOK_DOCUMENT_TYPES=\"doc,../exe\" nu este o lista valida de tipuri "
                         "de documente: dati extensii despartite prin virgula, de exemplu "
                         "\"doc,xls,msg\"."));
    }

    // A disk that fills up while the copy is written: the system's reason,
    // the previous copy untouched, and nothing handed to the viewer.
    void aCopyThatCannotBeWrittenKeepsThePreviousOne_data()
    {
        QTest::addColumn<int>("room"); // bytes a file may reach
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("part fits") << 4096;
    }
    void aCopyThatCannotBeWrittenKeepsThePreviousOne()
    {
        QFETCH(int, room);
        auto docs = memoryDocuments();
        // The first open writes "previous copy" at Garantie.pdf; the second document, 10 KiB,
        // exceeds room in both rows.
        addDocument(*docs, "Garantie", "pdf", "previous copy");
        openDocument(*docs, nullptr);
        const QString path = m_desktop.folder + "/Garantie.pdf";
        addDocument(*docs, "Garantie", "pdf", randomBytes(10 * 1024, 3));
        m_desktop.opened.clear();
        QString message;
        {
            // The limit ends with this scope, before the checks read files.
            FileSizeLimit full(room);
            message = messageOf([&] { openDocument(*docs, nullptr); });
        }
        // EFBIG is reported against the final name, and the previous copy must still be whole.
        QCOMPARE(message, QString("Cannot create file \"%1\". %2").arg(path, systemText(EFBIG)));
        QCOMPARE(readFile(path), QByteArray("previous copy"));
        QCOMPARE(writtenFiles(), QStringList{"Garantie.pdf"});
        QCOMPARE(m_desktop.opened, QStringList());
    }

    // Checked before reading: nothing of the file reaches the row.
    void aFileOverTheDocumentLimitIsRefusedBeforeReading_data()
    {
        QTest::addColumn<QByteArray>("limit"); // VARNOK_MAX_DOCUMENT_MIB; empty: unset
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message"); // %1 stands for the file
        const QString tooLarge = "Fisierul \"%1\" are mai mult de %2 MiB, cat poate avea cel mult "
                                 "un document.";
        const qint64 mib = 1 << 20;
        // The default limit is 256 MiB; a set limit of 1 allows exactly 1 MiB, spaces around the
        // number included; values that are not whole numbers from 1 to 1023 are rejected.
        QTest::newRow("default, one byte over") << QByteArray() << 256 * mib + 1 << tooLarge.arg("%1", "256");
        QTest::newRow("set, one byte over") << QByteArray("1") << mib + 1 << tooLarge.arg("%1", "1");
        QTest::newRow("set, at the limit") << QByteArray(" 1 ") << mib << "";
        QTest::newRow("not a number") << QByteArray("mult") << qint64(10)
            << "VARNOK_MAX_DOCUMENT_MIB=\"mult\" nu este o limita valida pentru documente: dati "
               "un numar intreg de MiB intre 1 si 1023.";
        QTest::newRow("past what the server keeps") << QByteArray("2048") << qint64(10)
            << "VARNOK_MAX_DOCUMENT_MIB=\"2048\" nu este o limita valida pentru documente: dati "
               "un numar intreg de MiB intre 1 si 1023.";
    }
    void aFileOverTheDocumentLimitIsRefusedBeforeReading()
    {
        QFETCH(QByteArray, limit);
        QFETCH(qint64, size);
        QFETCH(QString, message);
        // Sparse: the size is there without the bytes on disk.
        const QString path = inputFile("mare.pdf", {});
        QVERIFY(QFile::resize(path, size));
        const QByteArray saved = qgetenv(documentLimitVariable);
        if (limit.isEmpty())
            qunsetenv(documentLimitVariable);
        else
            qputenv(documentLimitVariable, limit);
        auto restore = qScopeGuard([&] {
            if (saved.isNull())
                qunsetenv(documentLimitVariable);
            else
                qputenv(documentLimitVariable, saved);
        });
        goTo(*m_ds, "U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // The message's %1 is the file's path.
        QCOMPARE(messageOf([&] { attachFile(*doc, path); }),
                 message.contains("%1") ? message.arg(path) : message);
        if (message.isEmpty()) {
            // An accepted file shows only its first byte, here 1, and its content waits as a
            // deferred value for the save.
            QCOMPARE(doc->value("continut_doc").get<QByteArray>().size(), qMin<qint64>(size, 1));
            QVERIFY(doc->deferred(doc->fields().indexOf("continut_doc")));
        } else {
            // A refused file leaves U1's row as it was: first byte "o" of "old" and "pdf".
            QCOMPARE(doc->value("continut_doc"), Value(QByteArray("o")));
            QCOMPARE(doc->value("extensie_doc"), Value("pdf"));
        }
    }

    void aFolderThatCannotHoldTheCopyGivesTheSystemsReason()
    {
        // A file where the folder should be.
        QDir().mkpath(cacheFolder());
        // The documents folder is made a regular file, and the folder then moved under it, so
        // creating the copy fails with ENOTDIR.
        QFile blocker(m_desktop.folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_desktop.folder += "/inner";
        auto docs = memoryDocuments();
        addDocument(*docs, "Garantie", "pdf", "x");
        QCOMPARE(messageOf([&] { openDocument(*docs, nullptr); }),
                 QString("Cannot create file \"%1/Garantie.pdf\". %2")
                     .arg(m_desktop.folder, systemText(ENOTDIR)));
        // Nothing is handed to the viewer when the copy could not be written.
        QCOMPARE(m_desktop.opened, QStringList());
    }

    void anUnreadableFileGivesTheSystemsReason_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // A folder that does not exist gives ENOENT on opening.
        const QString missing = QDir::tempPath() + "/varnok-no-such-dir/scan.pdf";
        QTest::newRow("cannot open") << missing
                                     << QString("Cannot open file \"%1\". %2")
                                            .arg(missing, systemText(ENOENT));
        // Opens, then fails on the first read (page 0 is never mapped).
        QTest::newRow("cannot read") << "/proc/self/mem"
                                     << QString("Cannot read file \"/proc/self/mem\". %1")
                                            .arg(systemText(EIO));
    }
    void anUnreadableFileGivesTheSystemsReason()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        m_desktop.chosenFile = path;
        goTo(*m_ds, "U1");
        QCOMPARE(messageOf([&] { attachWarrantyDocument(*m_ds, nullptr); }), message);
        // A failed read leaves U1's row in Edit with its old content.
        QCOMPARE(m_ds->dsEGarantiiDoc->value("continut_doc"), Value(QByteArray("o")));
        QCOMPARE(m_ds->dsEGarantiiDoc->state(), DataSet::State::Edit);
    }

    // Only a regular file is read: a device would be read without end, a
    // pipe holds the window until something writes to it.
    void aFileThatIsNotAFileIsRefusedAndTheRowKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("device") << "device";
        QTest::newRow("pipe with a writer") << "pipe";
        QTest::newRow("folder") << "folder";
    }
    void aFileThatIsNotAFileIsRefusedAndTheRowKept()
    {
        QFETCH(QString, kind);
        // A device, /dev/zero, unless the row makes a pipe or a folder.
        QString path = "/dev/zero";
        int writer = -1;
        if (kind == "pipe") {
            path = m_tmp->path() + "/pipe.pdf";
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // A reader may open without waiting: the writer keeps it open.
            writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
            QVERIFY(writer >= 0);
        } else if (kind == "folder") {
            path = m_tmp->path() + "/dosar.pdf";
            QVERIFY(QDir().mkpath(path));
        }
        auto closeWriter = qScopeGuard([writer] {
            if (writer >= 0)
                ::close(writer);
        });
        goTo(*m_ds, "U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // Devices, pipes and folders get the same refusal naming all three kinds.
        QCOMPARE(messageOf([&] { attachFile(*doc, path); }),
                 QString("Cannot open file \"%1\". Numele nu este al unui fisier obisnuit (ci al "
                         "unui dosar, al unei conducte sau al unui dispozitiv), asa ca nu a fost "
                         "citit.").arg(path));
        QCOMPARE(doc->value("continut_doc"), Value(QByteArray("o")));
        QCOMPARE(doc->value("extensie_doc"), Value("pdf"));
    }

    // A file whose opening does not return (a pipe nobody writes to, as a
    // share that stopped answering): the progress window comes up and its
    // "Anuleaza" gives the window back with the row as it was.
    void anAttachThatDoesNotStartCanBeCancelled()
    {
        const QString path = m_tmp->path() + "/blocat.jpg";
        // No one writes to this FIFO, so the program's open for reading waits.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // However the test ends, the reading thread's open is let go.
        auto release = qScopeGuard([&path] {
            // Opening the write end without blocking lets a waiting reader go on; with no reader,
            // the open fails and there is nothing to close.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        goTo(*m_ds, "U1");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        m_desktop.chosenFile = path;
        QString shown;
        QTimer press;
        // Checks every 20 ms for the progress window, records its text once and presses Anuleaza
        // on it.
        QObject::connect(&press, &QTimer::timeout, [&] {
            ProgressWindow *w = ProgressWindow::shown();
            if (!w || !shown.isEmpty())
                return;
            shown = w->text();
            QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
        });
        press.start(20);
        Error::Interrupted how = Error::Interrupted::No;
        try {
            attachWarrantyDocument(*m_ds, nullptr);
        } catch (const Error &e) {
            how = e.interrupted();
            // The cancel comes back as an Error marked quiet and interrupted by the user.
            QVERIFY(e.isQuiet());
        }
        QCOMPARE(how, Error::Interrupted::ByUser);
        QCOMPARE(shown, QString("Se citeste fisierul\u2026"));
        // The row stays in Edit with U1's old content and extension.
        QCOMPARE(doc->state(), DataSet::State::Edit);
        QCOMPARE(doc->value("continut_doc"), Value(QByteArray("o")));
        QCOMPARE(doc->value("extensie_doc"), Value("pdf"));
    }

    void withoutADocumentRowNothingIsWritten_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed") << true;
        QTest::newRow("empty") << false;
    }
    void withoutADocumentRowNothingIsWritten()
    {
        QFETCH(bool, closed);
        goTo(*m_ds, "U3");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        // U3 has no documents, so either way there is no current row.
        if (closed)
            doc->close();
        QCOMPARE(doc->currentRow(), -1);
        // As the button runs it: the message reaches the error display.
        QVERIFY(!guarded([&] { openDocument(*doc, nullptr); }));
        QCOMPARE(m_desktop.errors, QStringList{"Nu exista niciun document de vizualizat"});
        QCOMPARE(m_desktop.opened, QStringList());
        QCOMPARE(writtenFiles(), QStringList());
    }

    void documentsOfTheSameNameReplaceEachOthersCopy()
    {
        // Two documents named "factura.pdf"; the older one is longer than the newer.
        exec("insert into e_garantii_doc (articol, data_ins, nume_doc, extensie_doc, continut_doc) "
             "values ('U3', '2024-05-01 10:00:00', 'factura', 'pdf', 'first version, longer'),"
             "('U3', '2024-05-02 10:00:00', 'factura', 'pdf', 'second');");
        m_ds = openSets();
        goTo(*m_ds, "U3");
        DataSet *doc = m_ds->dsEGarantiiDoc;
        QCOMPARE(doc->rowCount(), 2);
        // The last row holds the older content, so the list runs newest first.
        doc->moveTo(doc->rowCount() - 1);
        openDocument(*doc, nullptr);
        const QString path = m_desktop.folder + "/factura.pdf";
        QCOMPARE(readFile(path), QByteArray("first version, longer"));

        // A viewer still reading the first copy keeps it whole.
        QFile viewer(path);
        // A reader kept open on the first copy, as a viewer would hold it.
        QVERIFY(viewer.open(QIODevice::ReadOnly));
        doc->moveTo(0);
        openDocument(*doc, nullptr);
        QCOMPARE(readFile(path), QByteArray("second"));
        // The second copy took the name, and the open reader still reads the first one whole, so
        // the copy was replaced, not written over in place.
        QCOMPARE(viewer.readAll(), QByteArray("first version, longer"));
        // Both opens hand the same path to the viewer.
        QCOMPARE(m_desktop.opened, QStringList({path, path}));
        QCOMPARE(writtenFiles(), QStringList{"factura.pdf"});
    }
};

QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
