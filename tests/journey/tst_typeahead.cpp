#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "data/wait.h"
#include "desktop/progresswindow.h"
#include "grid/filterheader.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace journey;

// Typing into the filter row of a list too large to be filtered between two
// keys: every key reaches the cell, each one starts the work again with the
// whole text, and the rows shown are those of the last text.
class TypeAheadTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;

private slots:
    void initTestCase()
    {
        // Large enough that, sorted and grouped as in the issue, a pass of
        // the filter outlasts the gap between two keys in a Debug build.
        const int warranties = qEnvironmentVariableIsSet("VARNOK_TYPEAHEAD_ROWS")
                                   ? qEnvironmentVariableIntValue("VARNOK_TYPEAHEAD_ROWS")
                                   : 120000;
        signIn("typeahead", warranties);
        openRegister();
        m_clerk.expectNoErrors();
    }

    void everyKeyTypedWhileTheListIsFilteredReachesTheCell()
    {
        GridView *g = frmVarnok->cxGrid1;
        DataSet *ds = g->dataSet();
        const int articol = ds->fields().indexOf("articol");
        // The commonest five-letter start of a serial, typed in lower case:
        // six keys, so that some come while the rows are worked out however
        // quickly a pass ends.
        QHash<QString, int> starts;
        for (int r = 0; r < ds->rows().count(); ++r)
            starts[ds->rows().value(r, articol).toString().left(5).toLower()]++;
        QString prefix;
        for (auto it = starts.begin(); it != starts.end(); ++it)
            if (prefix.isEmpty() || it.value() > starts[prefix])
                prefix = it.key();
        const QString typed = prefix + "%";
        g->sortBy("client_localitate", Qt::DescendingOrder);
        g->grouping()->groupBy({"client_judet"});
        if (QApplication::activeWindow() != frmVarnok)
            frmVarnok->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), frmVarnok);
        g->view()->setFocus();
        g->focusFilterCell(articol);
        QLineEdit *cell = g->header()->filterEditor(articol);
        QCOMPARE(QApplication::focusWidget(), cell);

        // Brisk typing, as the desktop delivers keys: the next key comes
        // 150 ms after the last, or sooner, as soon as the work for the text
        // before is under way with its window up. So keys reach the cell
        // while the window is up however fast this machine works out a pass.
        Wait::setShowAfterMs(1);
        int typedWhileWorking = 0;
        bool windowSeen = false;
        QElapsedTimer took;
        // A fast pass may leave few keys to come while it runs: the text is
        // typed again into the emptied cell, up to three times, until two have.
        for (int round = 0; round < 3 && typedWhileWorking < 2; ++round) {
            if (round > 0) {
                g->setFilterRowText("articol", QString());
                cell->clear();
                QTRY_VERIFY(!Wait::busy() && g->filterRowText("articol").isEmpty());
            }
            int next = 0;
            QElapsedTimer sinceKey;
            QTimer keys;
            QObject::connect(&keys, &QTimer::timeout, [&] {
                const bool underWindow = Wait::busy() && ProgressWindow::shown() != nullptr;
                windowSeen |= underWindow;
                if (next >= typed.size())
                    return keys.stop();
                if (next > 0 && !underWindow && sinceKey.elapsed() < 150)
                    return;
                typedWhileWorking += Wait::busy() ? 1 : 0;
                postText(typed.mid(next++, 1));
                sinceKey.start();
            });
            took.start();
            keys.start(2);
            QTRY_VERIFY_WITH_TIMEOUT(next == typed.size() && !Wait::busy() && cell->text() == typed
                                         && g->filterRowText("articol") == typed,
                                     20000);
            QTRY_VERIFY(!Wait::busy());
        }
        Wait::setShowAfterMs(500);
        // The list was large enough: keys came while the rows were worked
        // out for the text before, under the window (how many depends on
        // the machine's load).
        qInfo("%d keys typed while the rows were worked out", typedWhileWorking);
        QVERIFY2(typedWhileWorking >= 2, qPrintable(QString::number(typedWhileWorking)));
        QVERIFY(windowSeen);
        QCOMPARE(cell->text(), typed);
        int expected = 0;
        for (int r = 0; r < ds->rows().count(); ++r)
            expected += ds->rows().value(r, articol).toString().toLower().startsWith(prefix) ? 1 : 0;
        QCOMPARE(g->presentationModel()->presentedRowCount(), expected);
        m_clerk.expectNoErrors();
        qInfo("typed %s in %lld ms over %d rows", qPrintable(typed), took.elapsed(), ds->rows().count());
    }

    void cleanupTestCase()
    {
        destroyApplicationObjects();
    }
};

QTEST_MAIN(TypeAheadTest)
#include "tst_typeahead.moc"
