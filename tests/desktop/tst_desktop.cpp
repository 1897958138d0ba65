/*
 * Exercises the desktop layer: withFullStop's punctuation rule, applicationTitleFor deriving a
 * title from an executable path, openPath reporting launcher failures, and nested Wait objects
 * sharing one ProgressWindow. RecordingDesktop installs itself for its lifetime, so every text the
 * program would show as an error lands in a list the test can compare. The launcher test points
 * PATH at a temporary folder holding a scripted xdg-open, so the script's exit status decides the
 * outcome and no real desktop is reached. Each slot with a _data partner runs once per row that
 * partner adds.
 */
#include "desktop/desktop.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Records the error display; "open" is the real one.
class RecordingDesktop : public Desktop
{
public:
    // The destructor's install(nullptr) undoes this, so the override lasts exactly as long as the
    // object on the test's stack.
    RecordingDesktop() { Desktop::install(this); }
    ~RecordingDesktop() override { Desktop::install(nullptr); }
    // Errors are only recorded, not displayed, so no dialog blocks the run and a test can compare
    // the texts afterwards.
    void showError(QWidget *, const QString &text) override { errors << text; }
    // Every text given to showError, in order, plus any Error message the launcher test catches
    // from openPath itself.
    QStringList errors;
};
} // namespace

// The error display's full-stop rule, the program title taken from the
// executable's name, and "open" saying when the desktop cannot open a file.
class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    // Rows show the rule: a full stop is added only when the last character's code is above "."
    // (0x2E): letters, digits, "/" (0x2F), "?" and "Ș" get one; ".", '"', ")" and "," do not; an
    // empty text stays empty.
    void aFullStopIsAddedAfterCharactersAboveIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Companie inexistenta" << "Companie inexistenta.";
        QTest::newRow("ends with full stop") << "Garantie adaugata de dealer, nu se poate sterge."
                                             << "Garantie adaugata de dealer, nu se poate sterge.";
        QTest::newRow("ends with double quote") << "Apasati butonul \"Cauta\"" << "Apasati butonul \"Cauta\"";
        QTest::newRow("digit is above") << "Found 2" << "Found 2.";
        QTest::newRow("closing bracket") << "(x)" << "(x)"; // ")" is below "."
        QTest::newRow("comma is below") << "a," << "a,";
        QTest::newRow("slash is above") << "a/" << "a/.";
        QTest::newRow("question mark") << "de ce?" << "de ce?.";
        QTest::newRow("accented letter") << "Ș" << "Ș.";
        QTest::newRow("empty") << "" << "";
    }
    void aFullStopIsAddedAfterCharactersAboveIt()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Traced: "Found 2" ends in "2" (0x32, above 0x2E) and becomes "Found 2."; "a," ends in
        // "," (0x2C, below) and is returned as it was.
        QCOMPARE(withFullStop(text), shown);
    }

    // Rows: the title is the file name without its folder, cut at the first dot, so
    // "Varnok.test.exe" gives "Varnok"; the capitalised "VARNOK.EXE" still comes out as "Varnok",
    // while "varnok" keeps its small first letter and a renamed executable keeps its new name.
    void theTitleComesFromTheExecutableName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("windows") << "C:/Program Files/Varnok/Varnok.exe" << "Varnok";
        QTest::newRow("linux") << "/opt/varnok/bin/Varnok" << "Varnok";
        QTest::newRow("upper case") << "/x/VARNOK.EXE" << "Varnok";
        QTest::newRow("cut at the first dot") << "/x/Varnok.test.exe" << "Varnok";
        QTest::newRow("first letter kept") << "/x/varnok.exe" << "varnok";
        QTest::newRow("renamed") << "/x/Garantii2" << "Garantii2";
        QTest::newRow("one letter") << "/x/v.exe" << "v";
    }
    void theTitleComesFromTheExecutableName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitleFor(path), title);
    }

    // The desktop's launcher (xdg-open) answers by its exit status: missing,
    // no program for the type, the program refused, opened.
    void aFileTheDesktopCannotOpenIsReported_data()
    {
        // With -1 no xdg-open is written, so the PATH set below holds no launcher at all.
        QTest::addColumn<int>("launcherExit"); // -1: no launcher installed
        QTest::addColumn<QString>("reason");   // empty: opened
        QTest::newRow("no launcher") << -1 << "nu este instalat niciun program de deschidere a fisierelor";
        // Exit statuses 3 and 4 map to different reasons, each followed by the launcher's stderr
        // line in parentheses; status 0 expects no error.
        QTest::newRow("no program for the type")
            << 3 << "nu este instalat niciun program pentru acest tip de fisier (xdg-open: no method available)";
        QTest::newRow("the program refused")
            << 4 << "programul asociat acestui tip de fisier nu l-a putut deschide (xdg-open: no method available)";
        QTest::newRow("opened") << 0 << "";
    }
    void aFileTheDesktopCannotOpenIsReported()
    {
        QFETCH(int, launcherExit);
        QFETCH(QString, reason);
        // bin becomes the whole PATH; files holds the document; both folders are removed when
        // these objects leave scope.
        QTemporaryDir bin, files;
        // A space in the name checks that the path reaches the launcher as one argument.
        const QString file = files.filePath("Factura 12.pdf");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        if (launcherExit >= 0) {
            QFile script(bin.filePath("xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes its first argument to "handed" with printf '%s', so no newline is
            // added and the bytes compare exactly, prints a message on stderr unless the status is
            // 0, and exits with the row's status; for status 3 it runs "[ 3 = 0 ] || echo ...;
            // exit 3".
            script.write(QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n"
                                 "[ %2 = 0 ] || echo 'xdg-open: no method available' >&2\nexit %2\n")
                             .arg(bin.filePath("handed"))
                             .arg(launcherExit)
                             .toUtf8());
            script.close();
            // Without the owner-execute bit the shell would not run the script when it is looked
            // up through PATH.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray path = qgetenv("PATH");
        // PATH holds only bin, so no other xdg-open on the machine can answer; it is restored
        // straight after openPath, before any check that could end the slot early.
        qputenv("PATH", QFile::encodeName(bin.path()));
        RecordingDesktop desktop;
        // Whether openPath throws at once or reports later through showError, the message ends up
        // in errors, so both are checked the same way.
        try {
            desktop.openPath(file);
        } catch (const Error &e) { // found missing at once
            desktop.errors << e.message();
        }
        qputenv("PATH", path);
        if (launcherExit >= 0) {
            // The launcher was handed the file itself.
            const auto handed = [&] {
                QFile f(bin.filePath("handed"));
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            // Compared with encodeName(file), since the script records the raw bytes of the
            // argument it received.
            QTRY_COMPARE(handed(), QFile::encodeName(file));
        }
        if (reason.isEmpty()) {
            QTest::qWait(200); // room for a complaint, had there been one
            QCOMPARE(desktop.errors, QStringList());
            return;
        }
        // Waits for exactly one complaint; startsWith allows whatever follows the reason in the
        // shown text.
        QTRY_COMPARE(desktop.errors.size(), 1);
        // The path appears with native separators, followed by the row's reason.
        const QString expected = QString("Fisierul \"%1\" a fost scris, dar nu a putut fi deschis: %2")
                                     .arg(QDir::toNativeSeparators(file), reason);
        QVERIFY2(desktop.errors.first().startsWith(expected), qPrintable(desktop.errors.first()));
    }

    // Work that waits inside another wait (the rows worked out again while
    // a list is re-read): the outer wait goes on after it, and so must its
    // window and its "Anuleaza".
    void aWaitInsideAnotherLeavesTheOuterOneShown_data()
    {
        // With showAfterMs 0 the inner wait appears at once; with 200 and no time spent polling,
        // it never reaches its delay.
        QTest::addColumn<bool>("innerShown");
        QTest::newRow("the inner wait shown") << true;
        QTest::newRow("the inner wait too short to show") << false;
    }
    void aWaitInsideAnotherLeavesTheOuterOneShown()
    {
        QFETCH(bool, innerShown);
        // The threshold is global, so the guard puts it back even when a failing check returns
        // from the slot early.
        const int showAfter = Wait::showAfterMs();
        auto restore = qScopeGuard([showAfter] { Wait::setShowAfterMs(showAfter); });
        Wait::setShowAfterMs(innerShown ? 0 : 200);
        // Sleeps 10 ms between polls until ms have passed; being a do-while, it polls once even
        // when ms is 0.
        const auto pollAWhile = [](Wait &w, int ms) {
            QElapsedTimer t;
            t.start();
            do {
                QTest::qSleep(10);
                w.poll();
            } while (t.elapsed() < ms);
        };
        {
            Wait outer(QStringLiteral("Se citesc datele\u2026"));
            // 250 ms is past both thresholds (0 and 200), so the outer window is up in either row.
            pollAWhile(outer, 250);
            QVERIFY(ProgressWindow::shown());
            {
                Wait inner(QStringLiteral("Se sorteaza\u2026"));
                pollAWhile(inner, innerShown ? 50 : 0);
                // A shown inner wait replaces the window's text; one too short to show leaves the
                // outer's text in place.
                QCOMPARE(ProgressWindow::shown()->text(),
                         innerShown ? inner.text() : outer.text());
            }
            // After inner is destroyed, polling outer again must leave its window up with its own
            // text.
            pollAWhile(outer, 50);
            QVERIFY(ProgressWindow::shown());
            QCOMPARE(ProgressWindow::shown()->text(), outer.text());
            // Anuleaza is pressed on the window the outer wait owns, so the cancel must reach
            // outer.
            QTest::mouseClick(ProgressWindow::shown()->cancelButton(), Qt::LeftButton);
            QVERIFY(outer.cancelled());
            // Created while the cancelled outer still lives, so it is nested inside that cancel.
            Wait after(QStringLiteral("Se sorteaza\u2026"));
            QVERIFY(!after.poll()); // the cancel stops what the outer runs next
        }
        // Once every Wait in the block is destroyed, no progress window is left on screen.
        QVERIFY(!ProgressWindow::shown());
    }
};

// QTEST_MAIN creates the application object and runs each private slot; the moc include is needed
// because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"
