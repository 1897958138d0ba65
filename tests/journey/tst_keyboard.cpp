/*
 * Drives the register window, its detail grids, the picker and the file dialog with simulated keys
 * alone, then checks where the keyboard ended, the current cell, row counts, edit state and what
 * the database holds. press() turns a short key script into named keys and typed text, handing the
 * keyboard back to the visible window before each token. KeyboardClerk answers the file dialog by
 * typing a path into it. KeyboardTest gives each case a warranty no earlier case has used (m_used
 * is never cleared) and arms answerPicker() before the key that opens the picker, so its timer can
 * answer it. startAt() puts the grid on a known cell with no editor open, and cleanup() resets
 * popups, edits, filters, grouping, sorting and the link column after every case.
 */
#include "app/u_frmMenuVarnok.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "grid/gridtreeview.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/groupbybox.h"
#include "grid/findcontroller.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowsync.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QComboBox>
#include <QToolButton>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace journey;

namespace {
// The grid number is 1-based, as the data tables give it: 1 is cxGrid1 and 4 is cxGrid4; the cases
// only use 1 to 4.
GridView *gridNo(int n)
{
    return QList<GridView *>{frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3,
                             frmVarnok->cxGrid4}[n - 1];
}
// Maps the view's current column to the field of the same index in the data set, so view and field
// order must match; with no current index the column is -1 and the result is empty.
QString currentColumn(GridView *g)
{
    const int c = g->view()->currentIndex().column();
    return c < 0 ? QString() : g->dataSet()->fields().at(c).name;
}
// A grid counts as focused while one of its children, such as an open editor, holds the keyboard;
// with no focus widget at all the answer is false.
bool focusIn(QWidget *w)
{
    QWidget *f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Keys as a clerk presses them: Tab, BTab (Shift+Tab), CTab, CSTab, F2, F4,
// ADown (Alt+Down), Ins, CDel, Esc, Enter, CEnter, Up, Down, Space, and
// 'text' typed.
void press(const QString &keys)
{
    // Each token names a key and its modifiers; Shift+Tab is sent as Backtab with Shift held, the
    // way Qt reports it, and CSTab adds Ctrl to that.
    static const QHash<QString, QPair<int, Qt::KeyboardModifiers>> named{
        {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
        {"BTab", {Qt::Key_Backtab, Qt::ShiftModifier}},
        {"CTab", {Qt::Key_Tab, Qt::ControlModifier}},
        {"CSTab", {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}},
        {"F2", {Qt::Key_F2, Qt::NoModifier}},
        {"F4", {Qt::Key_F4, Qt::NoModifier}},
        {"ADown", {Qt::Key_Down, Qt::AltModifier}},
        {"Ins", {Qt::Key_Insert, Qt::NoModifier}},
        {"CDel", {Qt::Key_Delete, Qt::ControlModifier}},
        {"Esc", {Qt::Key_Escape, Qt::NoModifier}},
        {"Enter", {Qt::Key_Return, Qt::NoModifier}},
        {"CEnter", {Qt::Key_Return, Qt::ControlModifier}},
        {"Up", {Qt::Key_Up, Qt::NoModifier}},
        {"Down", {Qt::Key_Down, Qt::NoModifier}},
        {"Space", {Qt::Key_Space, Qt::NoModifier}},
        {"SDown", {Qt::Key_Down, Qt::ShiftModifier}},
        {"Right", {Qt::Key_Right, Qt::NoModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},
        {"CSF", {Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier}},
        {"CF", {Qt::Key_F, Qt::ControlModifier}},
        {"CC", {Qt::Key_C, Qt::ControlModifier}},
        {"CS", {Qt::Key_S, Qt::ControlModifier}},
        {"Menu", {Qt::Key_Menu, Qt::NoModifier}},
        {"SF10", {Qt::Key_F10, Qt::ShiftModifier}},
        {"F6", {Qt::Key_F6, Qt::NoModifier}},
    };
    // A token is either quoted text, captured in group 1 and possibly empty, or a run of non-space
    // characters, captured in group 2. For example "'05.03.2021' BTab BTab" gives the date as
    // text, then two Shift+Tabs; quoted text may hold spaces but not a quote.
    const QRegularExpression token("'([^']*)'|(\\S+)");
    // The desktop gives the keyboard back to the window under a dialog
    // that closed; the offscreen platform needs to be told.
    const auto giveBack = [] {
        // Acts only when no window is active, so a window that already has the keyboard is left
        // alone.
        if (QApplication::activeWindow())
            return;
        // The register when it is shown, otherwise the menu window it was opened from.
        QWidget *top = frmVarnok->isVisible() ? static_cast<QWidget *>(frmVarnok) : frmMenuVarnok;
        top->activateWindow();
        // Only a warning: the keys are still sent, and the checks after them fail if they went
        // nowhere.
        if (!QTest::qWaitForWindowActive(top))
            qWarning("the window did not become active");
    };
    // Run once before the loop as well, so press("") does nothing but return the keyboard to the
    // window.
    giveBack();
    for (auto it = token.globalMatch(keys); it.hasNext();) {
        const auto m = it.next();
        // Run again before every token, because the previous key may have closed a dialog and left
        // no window active.
        giveBack();
        // Quoted text, including the empty '' which types nothing; each character is sent on its
        // own so the first one can open an editor that takes the rest.
        if (m.capturedLength(1) > 0 || m.captured(0) == "''") {
            // Key by key to whatever holds the keyboard: the first may open an editor.
            for (const QChar c : m.captured(1))
                typeText(QString(c));
        } else {
            // An unknown name fails the test with that name as the message and leaves press()
            // without sending the rest of the script.
            QVERIFY2(named.contains(m.captured(2)), qPrintable(m.captured(2)));
            const auto [key, mods] = named.value(m.captured(2));
            pressKey(key, mods);
        }
        // Lets whatever the key queued run before the next token is sent.
        QCoreApplication::processEvents(); // what a key queued happens before the next
    }
}

// The desktop's file dialog, answered with the keyboard: the path typed
// into its name field, then Enter.
class KeyboardClerk : public Clerk
{
public:
    // Builds a Qt-drawn dialog and polls every 20 ms from a timer: while the dialog is hidden
    // nothing happens, while it is shown but inactive it is activated and the next tick tries
    // again, and once it is active the timer stops and fileToOpen is typed, then Return. exec()
    // runs its own event loop, which is what lets the timer fire. The first selected file comes
    // back on accept, an empty string on cancel.
    QString openFileName(QWidget *parent, const QString &filter) override
    {
        QFileDialog dialog(parent, QString(), QString(), filter);
        // Not the platform's native dialog, so the keys sent by typeText and pressKey reach a Qt
        // widget.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Return accepts only a file that exists, which is why the registration case writes the
        // scan to disk first.
        dialog.setFileMode(QFileDialog::ExistingFile);
        QTimer typing;
        // Captures dialog and typing by reference; both live until exec() returns, and the timer
        // stops firing once this function ends.
        QObject::connect(&typing, &QTimer::timeout, &dialog, [&] {
            if (!dialog.isVisible())
                return;
            if (!dialog.isActiveWindow()) {
                dialog.activateWindow();
                return;
            }
            // Stopped before typing, so the path and Return are sent exactly once.
            typing.stop();
            typeText(fileToOpen);
            pressKey(Qt::Key_Return);
        });
        typing.start(20);
        // Counted before exec(), so the registration case can wait on it while the dialog is still
        // open.
        shownFileDialogs++;
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }
    int shownFileDialogs = 0;
};
} // namespace

// The register driven from the keyboard alone, through the shown window,
// the database read back afterwards.
class KeyboardTest : public QObject
{
    Q_OBJECT
    KeyboardClerk m_clerk;
    // Every warranty handed out by warranty() across all cases; it is not cleared in cleanup(), so
    // no two cases change the same warranty.
    QStringList m_used;
    // Set by answerPicker's timer once the picker was active and answered; the cases wait on it
    // after the key that opens the picker.
    bool m_pickerShown = false;
    // The articol of the picker's row reached with Down, read before Enter or the double click; it
    // stays empty for Escape.
    QString m_picked;

    // A warranty of the given kind not used by an earlier case, shown in
    // the warranties grid away from its first and last rows.
    QString warranty(const QString &kind)
    {
        // The filter is built per kind; "own" and any kind not listed fall through to warranties
        // that are not a dealer's.
        QString where = "not v.este_dealer";
        if (kind == "dealer")
            where = "v.este_dealer";
        else if (kind == "bare")
            where += " and not exists (select 1 from e_garantii_doc d where d.articol = g.articol)"
                     " and not exists (select 1 from e_garantii_ext e where e.articol = g.articol)";
        else if (kind == "extdocs")
            where += " and exists (select 1 from e_garantii_ext_doc x where x.articol = g.articol)";
        else if (kind == "docs")
            where += " and exists (select 1 from e_garantii_doc d where d.articol = g.articol)";
        // Candidates in articol order; the first one that passes the checks below wins.
        for (const QStringList &r : rows("select g.articol from e_garantii g join view_unitati_facturate v "
                                         "using (articol) where " + where + " order by 1")) {
            // Position in the register's grid, -1 when not shown. The row must sit strictly
            // between the first and last: with 60 rows shown only positions 1 to 58 qualify, so a
            // step up or down always has a neighbour.
            const int o = ordinalOf(frmVarnok->cxGrid1, "articol", r.first());
            // A dealer's warranty refuses every change: it may serve again.
            if (!m_used.contains(r.first()) && o > 0 && o < shownRows(frmVarnok->cxGrid1) - 1) {
                if (kind != "dealer")
                    m_used << r.first();
                return r.first();
            }
        }
        // Empty when no candidate is left; gridKeys verifies that it got one.
        return {};
    }

    // Runs once the picker is up: Escape, or Down and then Enter or a
    // double click on that row.
    void answerPicker(const QString &how)
    {
        // Cleared first so a result from an earlier case is never read as this one's.
        m_pickerShown = false;
        m_picked.clear();
        // Owned by the test object; the timer deletes itself once it has answered.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, poll, [this, poll, how] {
            // Waits while the picker is hidden or Wait::busy() reports true; an inactive picker is
            // activated and the next tick tries again.
            if (!frmArticoleCuGarantieZQ->isVisible() || Wait::busy())
                return;
            if (!frmArticoleCuGarantieZQ->isActiveWindow()) {
                frmArticoleCuGarantieZQ->activateWindow();
                return;
            }
            // deleteLater() takes effect only when the event loop regains control, and stop()
            // keeps another tick from answering a second time before then.
            poll->deleteLater();
            poll->stop();
            m_pickerShown = true;
            GridView *g = frmArticoleCuGarantieZQ->cxGrid1;
            // Escape chooses nothing, so m_picked stays empty.
            if (how == "Esc") {
                pressKey(Qt::Key_Escape);
                return;
            }
            // Down moves to another row; that row's articol is the one expected in the register
            // afterwards.
            pressKey(Qt::Key_Down);
            m_picked = currentText(g, "articol");
            if (how == "Enter") {
                pressKey(Qt::Key_Return);
            } else {
                QTreeView *view = g->view();
                const QRect r = view->visualRect(view->currentIndex());
                // A double click as the desktop delivers it.
                const QPoint at = r.center();
                // Press, release, double click, release: the sequence a real double click
                // produces, rather than a lone double-click event.
                QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
                // The last release is sent only while the view is still shown, since the double
                // click may already have closed the picker.
                if (view->isVisible())
                    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            }
        });
        // Polls every 10 ms. It must be started before the key that opens the picker: while the
        // picker runs its own event loop the test's next line cannot run, and only this timer can
        // answer it.
        poll->start(10);
    }

    // The cell to start from, no editor open.
    void startAt(GridView *g, const QString &articol, const QString &column)
    {
        // The warranty is found in the register's grid even for a detail grid, because the details
        // follow the register's current row. Escape closes whatever editor the click opened. For a
        // detail grid, the register row is clicked on client_telefon, then the case waits for the
        // details to show and clicks their first row.
        const int o = ordinalOf(frmVarnok->cxGrid1, "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(frmVarnok->cxGrid1, o, g == frmVarnok->cxGrid1 ? column : "client_telefon");
        pressKey(Qt::Key_Escape);
        if (g != frmVarnok->cxGrid1) {
            QTRY_VERIFY(shownRows(g) > 0);
            clickCell(g, 0, column);
            pressKey(Qt::Key_Escape);
        }
        // The case starts with no editor open and on the requested column; either failing stops
        // the case.
        QVERIFY(!openEditor(g));
        QCOMPARE(currentColumn(g), column);
    }

private slots:
    // The Romanian locale makes dates typed as dd.MM.yyyy: '05.03.2021' is stored as 2021-03-05.
    // More than 50 rows are required so warranty() can find rows away from both ends.
    void initTestCase()
    {
        QLocale::setDefault(QLocale("ro_RO"));
        signIn("keyboard", 80);
        openRegister();
        QVERIFY(shownRows(frmVarnok->cxGrid1) > 50);
        m_clerk.expectNoErrors();
    }

    // Runs after every case, in this order: an open popup, then the picker, then unsaved edits,
    // then the filters, grouping and sorting the cases set. It also hides the link column the
    // link-column case showed and puts the clerk back to no errors, no questions and the answer
    // OK.
    void cleanup()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        if (frmArticoleCuGarantieZQ->isVisible())
            frmArticoleCuGarantieZQ->reject();
        abandonEdits();
        frmVarnok->cxGrid1->setFilterRowText("articol", QString());
        frmVarnok->cxGrid1->setFilterRowText("client_judet", QString());
        frmVarnok->cxGrid1->grouping()->groupBy({});
        frmVarnok->cxGrid1->sortBy(QString());
        frmVarnok->cxGrid2->arrangement()->hideColumn("articol");
        m_clerk.errors.clear();
        m_clerk.questions.clear();
        m_clerk.answer = true;
    }

    // The grid's keys, each from a cell with no editor open; what shows and
    // what the database holds afterwards.
    void gridKeys_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<QString>("kind");   // of warranty (only: filtered to be the only row)
        QTest::addColumn<QString>("column"); // to start at
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("answer");    // to "Delete record?"
        QTest::addColumn<QString>("opens");  // picker (Escape), pick (Down, Enter), popup
        QTest::addColumn<QString>("focus");  // where the keyboard ends: a grid or a button
        QTest::addColumn<QString>("endColumn");
        QTest::addColumn<int>("rowMove");    // of the current row's position
        QTest::addColumn<int>("rowsAdded");
        QTest::addColumn<bool>("editing");   // the row is still being edited
        QTest::addColumn<bool>("editor");    // an editor is open on the current cell
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QString>("stored"); // true for the start warranty (%1) afterwards

        // The warranty still exists exactly once; %1 becomes the quoted articol, and each stored
        // query must return true.
        const QString same = "select count(*) = 1 from e_garantii where articol = %1";
        QTest::newRow("Tab moves to the next cell")
            << 1 << "own" << "client_telefon" << "Tab" << true << "" << "cxGrid1" << "client_email"
            << 0 << 0 << false << true << 0 << 0 << same;
        // Typing opens the editor on nr_fact_pt_dealer_nou; four Tabs reach the row's last column
        // and the fifth posts the row and lands on articol one row down, hence a row move of 1.
        QTest::newRow("Tab past the row's last cell posts it and goes on in the next row")
            << 1 << "own" << "nr_fact_pt_dealer_nou" << "'NF-9' Tab Tab Tab Tab Tab" << true << ""
            << "cxGrid1" << "articol" << 1 << 0 << false << true << 0 << 0
            << "select nr_fact_pt_dealer_nou = 'NF-9' from e_garantii where articol = %1";
        // From data_garantie the first Shift+Tab reaches articol and the second posts the row and
        // lands on the previous row's last column, nr_e_garantii_ext_doc.
        QTest::newRow("Shift+Tab before the row's first cell posts it and goes back a row")
            << 1 << "own" << "data_garantie" << "'05.03.2021' BTab BTab" << true << "" << "cxGrid1"
            << "nr_e_garantii_ext_doc" << -1 << 0 << false << false << 0 << 0
            << "select data_garantie = '2021-03-05' from e_garantii where articol = %1";
        // "only" filters the grid to the one warranty, so it is both the first and last row: the
        // fifth Tab stays on nr_e_garantii_ext_doc, yet the row is posted.
        QTest::newRow("Tab at the last cell of the last row stays and posts")
            << 1 << "only" << "nr_fact_pt_dealer_nou" << "'NF-L' Tab Tab Tab Tab Tab" << true << ""
            << "cxGrid1" << "nr_e_garantii_ext_doc" << 0 << 0 << false << false << 0 << 0
            << "select nr_fact_pt_dealer_nou = 'NF-L' from e_garantii where articol = %1";
        // Three Shift+Tabs from nr_garantie: data_garantie, articol, then nowhere further, so the
        // row stays and is posted.
        QTest::newRow("Shift+Tab at the first cell of the first row stays and posts")
            << 1 << "only" << "nr_garantie" << "'NG-F' BTab BTab BTab" << true << "" << "cxGrid1"
            << "articol" << 0 << 0 << false << false << 0 << 0
            << "select nr_garantie = 'NG-F' from e_garantii where articol = %1";
        // The row is still being edited, so the stored query checks only that the warranty is
        // still there.
        QTest::newRow("Enter keeps the text and goes to the next cell")
            << 1 << "own" << "client_telefon" << "'0799' Enter" << true << "" << "cxGrid1"
            << "client_email" << 0 << 0 << true << true << 0 << 0 << same;
        QTest::newRow("F2 opens the cell's editor")
            << 1 << "own" << "client_telefon" << "F2" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << 0 << false << true << 0 << 0 << same;
        QTest::newRow("Escape in an editor gives the cell back")
            << 1 << "own" << "client_telefon" << "'0799' Esc" << true << "" << "cxGrid1"
            << "client_telefon" << 0 << 0 << true << false << 0 << 0
            << "select client_telefon is distinct from '0799' from e_garantii where articol = %1";
        // The first Escape closes the email editor and the second gives back the whole row, so the
        // phone typed in the other cell is not stored.
        QTest::newRow("Escape on a changed row gives the row back")
            << 1 << "own" << "client_telefon" << "'0799' Tab 'a@b.ro' Esc Esc" << true << ""
            << "cxGrid1" << "client_email" << 0 << 0 << false << false << 0 << 0
            << "select client_telefon is distinct from '0799' from e_garantii where articol = %1";
        QTest::newRow("Insert adds a row")
            << 1 << "own" << "client_telefon" << "Ins" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << 1 << true << false << 0 << 0 << same;
        QTest::newRow("Escape on a new row drops it")
            << 1 << "own" << "client_telefon" << "Ins '0788' Esc Esc" << true << "" << "cxGrid1"
            << "client_telefon" << 0 << 0 << false << false << 0 << 0
            << "select count(*) = 0 from e_garantii where client_telefon = '0788'";
        // The "bare" kind has no documents and no extensions. One question is asked, OK is the
        // answer, and the grid shows one row fewer.
        QTest::newRow("Ctrl+Delete asks and OK deletes")
            << 1 << "bare" << "client_telefon" << "CDel" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << -1 << false << false << 0 << 1
            << "select count(*) = 0 from e_garantii where articol = %1";
        QTest::newRow("Ctrl+Delete asks and Cancel keeps the row")
            << 1 << "bare" << "client_telefon" << "CDel" << false << "" << "cxGrid1" << "client_telefon"
            << 0 << 0 << false << false << 0 << 1 << same;
        QTest::newRow("Ctrl+Delete from an open editor deletes the row")
            << 1 << "bare" << "client_telefon" << "F2 CDel" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << -1 << false << false << 0 << 1
            << "select count(*) = 0 from e_garantii where articol = %1";
        // Insert first, so the picker is opened from a new row; Escape in the picker leaves that
        // row being edited with its editor open.
        QTest::newRow("Ctrl+Enter on articol opens the picker")
            << 1 << "own" << "articol" << "Ins CEnter" << true << "picker" << "cxGrid1" << "articol"
            << 0 << 1 << true << true << 0 << 0 << same;
        QTest::newRow("F4 on articol opens the picker")
            << 1 << "own" << "articol" << "F4" << true << "picker" << "cxGrid1" << "articol"
            << 0 << 0 << false << true << 0 << 0 << same;
        QTest::newRow("Ctrl+Enter on the purpose drops its list")
            << 1 << "own" << "scop_achizitie" << "CEnter" << true << "popup" << "" << "scop_achizitie"
            << 0 << 0 << false << true << 0 << 0 << same;
        QTest::newRow("Alt+Down on a date drops its calendar")
            << 1 << "own" << "data_garantie" << "ADown" << true << "popup" << "" << "data_garantie"
            << 0 << 0 << false << true << 0 << 0 << same;
        QTest::newRow("Ctrl+Tab goes to the documents")
            << 1 << "docs" << "client_telefon" << "CTab" << true << "" << "cxGrid2" << "" << 0 << 0
            << false << false << 0 << 0 << same;
        QTest::newRow("Ctrl+Tab twice goes to the extensions")
            << 1 << "extdocs" << "client_telefon" << "CTab CTab" << true << "" << "cxGrid3" << "" << 0
            << 0 << false << false << 0 << 0 << same;
        QTest::newRow("Ctrl+Tab three times goes to the extension documents")
            << 1 << "extdocs" << "client_telefon" << "CTab CTab CTab" << true << "" << "cxGrid4" << ""
            << 0 << 0 << false << false << 0 << 0 << same;
        // From the fourth and last grid, Ctrl+Tab leaves the grids for the Cauta button.
        QTest::newRow("Ctrl+Tab past the last grid goes to Cauta")
            << 4 << "extdocs" << "nume_doc" << "CTab" << true << "" << "ButtonCauta" << "" << 0 << 0
            << false << false << 0 << 0 << same;
        QTest::newRow("Ctrl+Shift+Tab goes back a grid")
            << 3 << "extdocs" << "nr_garantie_ext" << "CSTab" << true << "" << "cxGrid2" << "" << 0 << 0
            << false << false << 0 << 0 << same;
        // The expected place is resolved in gridKeys: Button2 when it is shown, otherwise Button1.
        QTest::newRow("Ctrl+Shift+Tab before the first grid goes to the last button")
            << 1 << "docs" << "client_telefon" << "CSTab" << true << "" << "Button2" << "" << 0 << 0
            << false << false << 0 << 0 << same;
        QTest::newRow("Ctrl+Tab from an editor keeps what was typed")
            << 1 << "own" << "client_telefon" << "'0766' CTab" << true << "" << "cxGrid2" << "" << 0
            << 0 << true << false << 0 << 0 << same;
        // A dealer's warranty refuses for keys as for clicks: said once,
        // nothing stored.
        QTest::newRow("dealer: typing")
            << 1 << "dealer" << "client_telefon" << "'0799'" << true << "" << "cxGrid1"
            << "client_telefon" << 0 << 0 << false << false << 1 << 0 << same;
        QTest::newRow("dealer: F2")
            << 1 << "dealer" << "client_telefon" << "F2" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << 0 << false << false << 1 << 0 << same;
        QTest::newRow("dealer: Ctrl+Enter on the purpose")
            << 1 << "dealer" << "scop_achizitie" << "CEnter" << true << "" << "cxGrid1"
            << "scop_achizitie" << 0 << 0 << false << false << 1 << 0 << same;
        // The picker answers with a unit, yet one error is reported and the warranty stays as
        // stored.
        QTest::newRow("dealer: Ctrl+Enter on articol, a unit chosen")
            << 1 << "dealer" << "articol" << "CEnter" << true << "pick" << "cxGrid1" << "articol" << 0
            << 0 << false << true << 1 << 0 << same;
        QTest::newRow("dealer: Ctrl+Delete")
            << 1 << "dealer" << "client_telefon" << "CDel" << true << "" << "cxGrid1" << "client_telefon"
            << 0 << 0 << false << false << 1 << 1 << same;
        // The documents' link column, shown from the header's menu: never
        // edited, by no key.
        QTest::newRow("link column: typing, F2, Ctrl+Enter")
            << 2 << "docs" << "articol" << "'X' F2 CEnter F4" << true << "" << "cxGrid2" << "articol"
            << 0 << 0 << false << false << 0 << 0 << same;
    }

    void gridKeys()
    {
        QFETCH(int, grid);
        QFETCH(QString, kind);
        QFETCH(QString, column);
        QFETCH(QString, keys);
        QFETCH(bool, answer);
        QFETCH(QString, opens);
        QFETCH(QString, focus);
        QFETCH(QString, endColumn);
        QFETCH(int, rowMove);
        QFETCH(int, rowsAdded);
        QFETCH(bool, editing);
        QFETCH(bool, editor);
        QFETCH(int, errors);
        QFETCH(int, questions);
        QFETCH(QString, stored);

        GridView *g = gridNo(grid);
        // "only" draws an ordinary warranty; the filter below then makes it the only row shown.
        const QString articol = warranty(kind == "only" ? "own" : kind);
        QVERIFY(!articol.isEmpty());
        if (kind == "only") {
            typeFilter(frmVarnok->cxGrid1, "articol", articol);
            // The case continues only once the filter leaves exactly one row.
            QTRY_COMPARE(shownRows(frmVarnok->cxGrid1), 1);
        }
        if (grid == 2 && column == "articol")
            g->arrangement()->showColumn("articol");
        startAt(g, articol, column);
        // Position and row count before the keys; rowMove and rowsAdded are measured from these.
        const int ordinal = currentOrdinal(g);
        const int shown = shownRows(g);
        m_clerk.answer = answer;
        // Armed before the keys, for the reason given in answerPicker.
        if (opens == "picker" || opens == "pick")
            answerPicker(opens == "pick" ? "Enter" : "Esc");

        press(keys);

        if (opens == "picker" || opens == "pick")
            QTRY_VERIFY(m_pickerShown);
        // A popup opened by the keys is closed here, so the checks below see the grid itself.
        if (opens == "popup") {
            QTRY_VERIFY(QApplication::activePopupWidget());
            QApplication::activePopupWidget()->close();
        }
        // The picker has closed in every case; press("") then gives the keyboard back to the
        // register.
        QTRY_VERIFY(!frmArticoleCuGarantieZQ->isVisible());
        press(""); // the register has the keyboard again
        // Errors may be reported after the keys have run, so their count is waited for; questions
        // are compared at once.
        QTRY_COMPARE(m_clerk.errors.size(), errors);
        QCOMPARE(m_clerk.questions.size(), questions);
        // Where the keyboard may end up: a grid's view or one of the register's buttons.
        const QHash<QString, QWidget *> places{
            {"cxGrid1", frmVarnok->cxGrid1->view()}, {"cxGrid2", frmVarnok->cxGrid2->view()},
            {"cxGrid3", frmVarnok->cxGrid3->view()}, {"cxGrid4", frmVarnok->cxGrid4->view()},
            {"ButtonCauta", frmVarnok->ButtonCauta},
            // The last button in sight: with the details as tabs, that of
            // the documents in front.
            {"Button2", frmVarnok->Button2->isVisible() ? frmVarnok->Button2 : frmVarnok->Button1}};
        // On failure the message names the class of whatever holds the keyboard, or "nothing".
        if (!focus.isEmpty())
            QVERIFY2(focusIn(places.value(focus)),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                            : QString("nothing")));
        if (!endColumn.isEmpty())
            QCOMPARE(currentColumn(g), endColumn);
        // Row-level checks run when the keyboard stays in the register grid or a popup was
        // involved. When it moved to another grid or a button, only the register's edit state is
        // compared; for example, Ctrl+Tab from an editor still leaves the register row being
        // edited.
        if (focus == "cxGrid1" || focus.isEmpty()) {
            QCOMPARE(currentOrdinal(g), ordinal + rowMove);
            QCOMPARE(shownRows(g), shown + rowsAdded);
            QCOMPARE(g->dataSet()->isEditing(), editing);
            QCOMPARE(bool(openEditor(g)), editor);
        } else {
            QCOMPARE(frmVarnok->cxGrid1->dataSet()->isEditing(), editing);
        }
        // The stored query yields one boolean, read back as the text "t" when it holds.
        QCOMPARE(value(stored.arg(sqlText(articol))), QString("t"));
    }

    // Chooses the entry of the open menu that starts with the text, with
    // the arrow keys and Enter.
    void choose(const QString &entry)
    {
        // Waits until a menu is the active popup; it must be the header's menu, named
        // "headerMenu".
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu->objectName(), QString("headerMenu"));
        // At most 40 Downs until the highlighted entry starts with the text; failing that, the
        // message lists every entry of the menu.
        for (int i = 0; i < 40 && !(menu->activeAction() && menu->activeAction()->text().startsWith(entry)); ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QVERIFY2(menu->activeAction() && menu->activeAction()->text().startsWith(entry),
                 qPrintable(entry + " in " + menuTexts().join(" | ")));
        QTest::keyClick(menu, Qt::Key_Return);
        // Enter on the entry closes the menu, which is waited for before the next key.
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // An empty list when the active popup is not a menu.
    QStringList menuTexts()
    {
        QStringList texts;
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            for (QAction *a : menu->actions())
                texts << a->text();
        return texts;
    }

    // Filter, sort, group, copy and save with the keyboard alone: the
    // filter cell reached from the rows, the header's menu from the Menu key
    // and Shift+F10, rows chosen with Shift+Down (no editor opens on the way),
    // Ctrl+S saving the row typed in.
    void filterSortGroupCopyAndSaveWithTheKeyboardAlone()
    {
        GridView *g = frmVarnok->cxGrid1;
        DataSet *ds = g->dataSet();
        // Chooses the non-empty county value with the most rows, at least four: counts {A: 3, B:
        // 7, C: 5} give B. On a tie the first one met in hash order stays. Four or more rows leave
        // room for the three rows copied later.
        const int judetColumn = ds->fields().indexOf("client_judet");
        QHash<QString, int> perJudet;
        for (int r = 0; r < ds->rowCount(); ++r)
            perJudet[ds->value(r, judetColumn).toString()]++;
        QString judet;
        for (auto it = perJudet.begin(); it != perJudet.end(); ++it)
            if (!it.key().isEmpty() && it.value() >= 4 && (judet.isEmpty() || it.value() > perJudet[judet]))
                judet = it.key();
        QVERIFY(!judet.isEmpty());
        // Starts on the county column of a warranty not used before.
        startAt(g, warranty("own"), "client_judet");

        // The filter cell of the current column, typed into, Enter.
        press("CSF");
        QLineEdit *cell = g->header()->filterEditor(judetColumn);
        QVERIFY(focusIn(cell));
        // Typed in lower case, yet it must show exactly the rows counted for that value, and Enter
        // gives the keyboard back to the rows.
        press("'" + judet.toLower() + "' Enter");
        QVERIFY(focusIn(g->view()));
        QCOMPARE(shownRows(g), perJudet[judet]);

        // Sorted from the Menu key on articol, descending.
        for (int i = 0; i < 40 && currentColumn(g) != "articol"; ++i)
            press("Right");
        QCOMPARE(currentColumn(g), QString("articol"));
        press("Menu");
        QStringList texts = menuTexts();
        for (const QString &entry : {QString("Sorteaza crescator"), QString("Sorteaza descrescator"),
                                     QString("Grupeaza dupa \"articol\""), QString("Ascunde coloana \"articol\""),
                                     QString("Copiaza")})
            QVERIFY2(texts.contains(entry), qPrintable(texts.join(" | ")));
        choose("Sorteaza descrescator");
        // The articol texts in shown order must equal the same list sorted descending as strings;
        // this list is used again for the copy below.
        QStringList shown;
        for (int o = 0; o < shownRows(g); ++o)
            shown << cellText(g, o, "articol");
        QStringList sorted = shown;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        QCOMPARE(shown, sorted);

        // Grouped by the filtered column from Shift+F10: its filter, which
        // still applies, shows on the group-by box and can be cleared there.
        for (int i = 0; i < 40 && currentColumn(g) != "client_judet"; ++i)
            press("Right");
        press("SF10");
        choose("Grupeaza dupa \"client_judet\"");
        QCOMPARE(g->grouping()->groupedColumns(), QStringList{"client_judet"});
        // Grouping keeps the filter: the row count is unchanged, and the caption shows the filter
        // text.
        QCOMPARE(shownRows(g), perJudet[judet]);
        QVERIFY2(g->groupByBox()->caption(0).contains(judet.toLower()), qPrintable(g->groupByBox()->caption(0)));
        QVERIFY(!openEditor(g));

        // Three rows chosen from the first one down: nothing opens on the
        // way (the articol cell has a button editor), Ctrl+C copies them.
        // On the group row no warranty is named, and Ctrl+Delete says why
        // it deletes nothing.
        press("Home");
        QVERIFY(g->rowSync()->isOnGroupRow());
        QCOMPARE(g->navigator()->positionText(), QString("0 of %1").arg(perJudet[judet]));
        press("CDel");
        QCOMPARE(m_clerk.takeErrors(),
                 QStringList("Randul ales este un rand de grup: alegeti randul de sters."));
        QCOMPARE(shownRows(g), perJudet[judet]);
        // Down leaves the group row for the first warranty, on articol, whose button editor must
        // not open while Shift+Down twice extends the choice to three rows.
        press("Down");
        QVERIFY(!g->rowSync()->isOnGroupRow());
        QCOMPARE(currentColumn(g), QString("articol"));
        press("SDown SDown");
        QVERIFY(!openEditor(g));
        QVERIFY(focusIn(g->view()));
        press("CC");
        const QStringList lines = QApplication::clipboard()->text().split("\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        for (int o = 0; o < 3; ++o)
            QVERIFY2(lines[o + 1].contains(shown[o]), qPrintable(lines[o + 1] + " / " + shown[o]));
        QCOMPARE(g->navigator()->positionText(), QString("3 of %1").arg(perJudet[judet]));

        // Typed into a cell and saved with Ctrl+S: the row stays current.
        for (int i = 0; i < 40 && currentColumn(g) != "client_telefon"; ++i)
            press("Right");
        QVERIFY(!openEditor(g));
        const QString articol = currentText(g, "articol");
        // Typing opens the editor and Ctrl+S posts the row, leaving the same row and column
        // current; the database must hold the new phone.
        press("'0711222333' CS");
        QVERIFY(!ds->isEditing());
        QCOMPARE(currentText(g, "articol"), articol);
        QCOMPARE(currentColumn(g), QString("client_telefon"));
        QCOMPARE(value("select client_telefon from e_garantii where articol = " + sqlText(articol)),
                 QString("0711222333"));

        // The filter of the grouped column cleared from the menu, then the
        // grouping and the sorting.
        press("Menu");
        // With the filter gone, the group caption is just the column name and every row of the
        // data set shows again.
        choose("Sterge filtrul coloanei \"client_judet\"");
        QCOMPARE(g->groupByBox()->caption(0), QString("client_judet"));
        QCOMPARE(shownRows(g), ds->rowCount());
        press("Menu");
        choose("Anuleaza gruparea dupa \"client_judet\"");
        QVERIFY(g->grouping()->groupedColumns().isEmpty());
        press("Menu");
        choose("Fara sortare");
        // The grouping and then the sorting are removed from the same menu, and no error may have
        // been reported along the way.
        m_clerk.expectNoErrors();
    }

    // Enter presses the button that has the keyboard; the navigator's
    // buttons take it from F6; the find bar goes on with Enter and hands
    // the keyboard to the rows with Down.
    void buttonsNavigatorAndFindBarFromTheKeyboard()
    {
        GridView *g = frmVarnok->cxGrid1;
        startAt(g, warranty("own"), "client_telefon");
        const int before = currentOrdinal(g);
        // F6 moves the keyboard to the navigator's buttons.
        press("F6");
        QVERIFY(focusIn(g->navigator()));
        // First record is off at the first row; from any other, the first
        // button that works is "First record": on to "Next record".
        QToolButton *next = g->navigator()->button(Navigator::Next);
        // At most 16 Rights until Next has the keyboard; Enter on it moves one row down, which
        // always exists because the warranty is never the last row.
        for (int i = 0; i < 16 && QApplication::focusWidget() != next; ++i)
            press("Right");
        QCOMPARE(QApplication::focusWidget(), next);
        press("Enter");
        QCOMPARE(currentOrdinal(g), before + 1);
        // Escape gives the keyboard back to the rows.
        press("Esc");
        QVERIFY(focusIn(g->view()));

        // "Cauta" pressed with Enter reads the list again.
        const int rowsBefore = g->dataSet()->rowCount();
        // A warranty is inserted straight into the database for the lowest articol that has none;
        // Cauta must then read exactly one more row. The case needs at least one articol without a
        // warranty.
        exec("insert into e_garantii (articol) select articol from articol a where not exists "
             "(select 1 from e_garantii g where g.articol = a.articol) order by 1 limit 1");
        // Ctrl+Tab up to five times until Cauta has the keyboard.
        for (int i = 0; i < 5 && !focusIn(frmVarnok->ButtonCauta); ++i)
            press("CTab");
        QVERIFY(focusIn(frmVarnok->ButtonCauta));
        press("Enter");
        QTRY_COMPARE(g->dataSet()->rowCount(), rowsBefore + 1);
        press("Tab");
        QVERIFY(focusIn(g->view()));

        // Find: Enter goes to the next row found, Down into the rows.
        const QString town = currentText(g, "client_localitate");
        press("CF");
        QVERIFY(focusIn(g->finder()->bar()));
        press("'" + town + "'");
        QTRY_VERIFY(shownRows(g) >= 1);
        const int found = shownRows(g);
        const int at = currentOrdinal(g);
        press("Enter");
        // The grid shows only the rows found, and Enter goes to the next one, wrapping around.
        // With 3 found at position 2, it moves to 0; with 1 found, it stays.
        QCOMPARE(currentOrdinal(g), found > 1 ? (at + 1) % found : at);
        QVERIFY(focusIn(g->finder()->bar()));
        press("Down");
        QVERIFY(focusIn(g->view()));
        // Closed here, since cleanup() does not close the find bar.
        g->finder()->bar()->close();
        m_clerk.expectNoErrors();
    }

    // The picker chooses with Enter or a double click on a row, as with OK;
    // Escape chooses nothing.
    void pickerKeys_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("double click") << "double click";
        QTest::newRow("Escape") << "Esc";
    }

    void pickerKeys()
    {
        // A new row is inserted first and the picker opened from its articol cell. After the
        // picker closes, the row is still being edited and holds either the picked articol or,
        // after Escape, none. "Esc Esc" then drops the row.
        QFETCH(QString, how);
        GridView *g = frmVarnok->cxGrid1;
        startAt(g, warranty("own"), "articol");
        press("Ins");
        answerPicker(how);
        press("CEnter");
        QTRY_VERIFY(m_pickerShown);
        QTRY_VERIFY(!frmArticoleCuGarantieZQ->isVisible());
        QVERIFY(g->dataSet()->isEditing());
        if (how == "Esc") {
            QCOMPARE(currentText(g, "articol"), QString());
        } else {
            QVERIFY(!m_picked.isEmpty());
            QCOMPARE(currentText(g, "articol"), m_picked);
        }
        press("Esc Esc");
        QVERIFY(!g->dataSet()->isEditing());
        m_clerk.expectNoErrors();
    }

    // A warranty registered from the menu on, with the keyboard alone: the
    // register opened, "Cauta", a new row whose unit is taken from the
    // picker, the customer typed cell by cell and posted, a document
    // attached through the file dialog, an extension added.
    void aClerkRegistersAWarrantyWithTheKeyboardAlone()
    {
        // The scan file lives in a temporary directory removed at the end of the case. Its 24
        // bytes and ".pdf" name are what the documents' row must show: length 24, extension pdf.
        QTemporaryDir dir;
        const QString scan = dir.filePath("factura.pdf");
        QFile file(scan);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4 factura scanata");
        file.close();
        m_clerk.fileToOpen = scan;

        // Closes the register and starts again from the menu window: Tab up to ten times to
        // Button1, then Space opens the register.
        frmVarnok->close();
        QTRY_VERIFY(!frmVarnok->isVisible());
        frmMenuVarnok->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmMenuVarnok));
        for (int i = 0; i < 10 && !focusIn(frmMenuVarnok->Button1); ++i)
            press("Tab");
        QVERIFY(focusIn(frmMenuVarnok->Button1));
        press("Space");
        QVERIFY(QTest::qWaitForWindowActive(frmVarnok));
        // Wherever the keyboard was left, Ctrl+Tab leads out of the grids to "Cauta".
        for (int i = 0; i < 5 && !focusIn(frmVarnok->ButtonCauta); ++i)
            press("CTab");
        QVERIFY(focusIn(frmVarnok->ButtonCauta));
        // Space presses Cauta, and Tab takes the keyboard into the rows.
        press("Space Tab");
        GridView *w = frmVarnok->cxGrid1;
        QVERIFY(focusIn(w->view()));
        QTRY_VERIFY(shownRows(w) > 0);

        // Insert starts a new row; Shift+Tab up to 40 times walks back to articol, where
        // Ctrl+Enter opens the picker, which answers with Enter.
        press("Ins");
        QVERIFY(w->dataSet()->isEditing());
        for (int i = 0; i < 40 && currentColumn(w) != "articol"; ++i)
            press("BTab");
        QCOMPARE(currentColumn(w), QString("articol"));
        answerPicker("Enter");
        press("CEnter");
        QTRY_VERIFY(m_pickerShown);
        QTRY_VERIFY(!frmArticoleCuGarantieZQ->isVisible());
        const QString articol = m_picked;
        QVERIFY(!articol.isEmpty());
        QCOMPARE(currentText(w, "articol"), articol);
        // Each Tab moves one column on and the next text fills it; the double Tab passes over a
        // column left empty. F4 drops the purpose list, Down chooses an entry and Enter takes it,
        // closing the list and leaving the combo editor open.
        press("Tab '05.03.2021' Tab 'G-KB-1' Tab '01.03.2021' Tab 'F-77' Tab '02.03.2021'"
              " Tab 'Ion Popescu' Tab Tab 'Ion Popescu' Tab 'Str. Lunga 5' Tab 'Brasov' Tab 'Brasov'"
              " Tab 'Romania' Tab '500001' Tab '0722000111' Tab 'ion@exemplu.ro' Tab F4 Down Enter");
        QCOMPARE(currentColumn(w), QString("scop_achizitie"));
        QVERIFY(!QApplication::activePopupWidget());
        // The purpose chosen is read from the open combo box and compared with the stored row
        // below.
        const QString purpose = qobject_cast<QComboBox *>(openEditor(w))->currentText();
        QVERIFY(!purpose.isEmpty());
        press("Enter");
        // Moving to another row posts the new one; back to it.
        const bool last = currentOrdinal(w) == shownRows(w) - 1;
        press(last ? "Up" : "Down");
        QVERIFY(!w->dataSet()->isEditing());
        m_clerk.expectNoErrors();
        // The dates typed as dd.MM.yyyy come back from the database in ISO form.
        QCOMPARE(rows("select data_garantie, nr_garantie, client_data_fact, client_nr_fact, "
                      "client_data_livrare, client_proprietar, client_utilizator, client_strada_nr, "
                      "client_localitate, client_judet, client_tara, client_cod_postal, client_telefon, "
                      "client_email, scop_achizitie from e_garantii where articol = "
                      + sqlText(articol)),
                 QList<QStringList>({{"2021-03-05", "G-KB-1", "2021-03-01", "F-77", "2021-03-02",
                                      "Ion Popescu", "Ion Popescu", "Str. Lunga 5", "Brasov", "Brasov",
                                      "Romania", "500001", "0722000111", "ion@exemplu.ro", purpose}}));
        press(last ? "Down" : "Up");
        QCOMPARE(currentText(w, "articol"), articol);

        // A document: named, dated, its scan attached through the file dialog.
        press("CTab");
        GridView *docs = frmVarnok->cxGrid2;
        QVERIFY(focusIn(docs->view()));
        press("Ins");
        QVERIFY(docs->dataSet()->isEditing());
        QCOMPARE(currentColumn(docs), QString("nume_doc"));
        press("'Factura' Tab '05.03.2021' Tab Tab CEnter");
        QTRY_COMPARE(m_clerk.shownFileDialogs, 1);
        // Waits until the scan's content has reached the document row.
        QTRY_VERIFY(docs->dataSet()->value("continut_doc").isNull() == false);
        // The remark is typed, then the Tabs move out of the row, which posts it.
        press("Tab 'scanata' Tab Tab");
        QTRY_VERIFY(!docs->dataSet()->isEditing());
        m_clerk.expectNoErrors();
        QCOMPARE(rows("select nume_doc, data_doc, extensie_doc, length(continut_doc), obs from "
                      "e_garantii_doc where articol = " + sqlText(articol)),
                 QList<QStringList>({{"Factura", "2021-03-05", "pdf", "24", "scanata"}}));

        // An extension.
        press("CTab");
        GridView *ext = frmVarnok->cxGrid3;
        QVERIFY(focusIn(ext->view()));
        press("Ins");
        QVERIFY(ext->dataSet()->isEditing());
        // Date, number and remark typed into the new extension; the Tabs move out of the row,
        // which posts it, and data_ins must be set.
        press("'05.03.2023' Tab 'EXT-1' Tab 'prelungire' Tab Tab");
        QTRY_VERIFY(!ext->dataSet()->isEditing());
        m_clerk.expectNoErrors();
        QCOMPARE(rows("select data_garantie_ext, nr_garantie_ext, obs_garantie_ext, data_ins is not null "
                      "from e_garantii_ext where articol = " + sqlText(articol)),
                 QList<QStringList>({{"2023-03-05", "EXT-1", "prelungire", "t"}}));
    }
};

// The test class is declared in this file, so the moc output is included here for its Q_OBJECT.
QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
