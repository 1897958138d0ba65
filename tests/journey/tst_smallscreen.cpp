/*
 * Checks that the register fits and works on a small, scaled screen: main sets up a single 1366 x
 * 768 offscreen screen scaled by 1.5, and initTestCase confirms that screen before signing in. The
 * first test gives every grid a row, then checks that the window, the search buttons, each grid's
 * document button and navigator, and one whole row all lie on the screen. The second test changes
 * the splitter, size and position and restarts the program. After the restart it expects all three
 * back, which relies on the roaming folder under m_home surviving the restart.
 */
#include "app/varnokapplication.h"
#include "data/dataset.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/navigator.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace journey;

namespace {
QList<GridView *> grids()
{
    return {frmVarnok->cxGrid1, frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4};
}

// The widget's whole rectangle in screen coordinates.
QRect onScreen(QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
} // namespace

// The register on a 1366 x 768 laptop screen at 150% scaling: 910 x 512
// device-independent pixels, against a window designed for 1188 x 722.
class SmallScreenTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;
    // Lives as long as the test object, so whatever is kept in the roaming folder outlives
    // restartProgram.
    QTemporaryDir m_home;

    void startProgram()
    {
        signIn("smallscreen", 60);
        openRegister();
        m_clerk.expectNoErrors();
    }
    void restartProgram()
    {
        frmVarnok->close();
        destroyApplicationObjects();
        startProgram();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
        // 1366 / 1.5 is 910.67 and 768 / 1.5 is 512; the check expects 911 logical pixels across.
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(911, 512));
        m_clerk.roamingFolder = m_home.filePath("roaming");
        startProgram();
    }

    void everyGridShowsRowsAndTheButtonsAreOnScreen()
    {
        // A warranty with documents, extensions and extension documents.
        const QString articol = value("select articol from e_garantii_ext_doc order by 1 limit 1");
        QVERIFY(!articol.isEmpty());
        exec("insert into e_garantii_doc (articol, nume_doc, extensie_doc) values ('" + articol
             + "', 'Factura', 'txt')");
        // After the search, clicking the warranty that has extension documents makes it current,
        // so the detail grids read its rows; the inserted document gives it a document of its own.
        click(frmVarnok->ButtonCauta);
        const int o = ordinalOf(frmVarnok->cxGrid1, "articol", articol);
        QVERIFY(o >= 0);
        clickCell(frmVarnok->cxGrid1, o, "client_telefon");
        pressKey(Qt::Key_Escape);
        const QRect screen = frmVarnok->screen()->availableGeometry();
        QVERIFY2(screen.contains(frmVarnok->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(frmVarnok->frameGeometry().x())
                                .arg(frmVarnok->frameGeometry().y())
                                .arg(frmVarnok->frameGeometry().width())
                                .arg(frmVarnok->frameGeometry().height())));
        for (QWidget *w : {static_cast<QWidget *>(frmVarnok->ButtonCauta),
                           static_cast<QWidget *>(frmVarnok->Button3)}) {
            QVERIFY(w->isVisible());
            QVERIFY2(screen.contains(onScreen(w)), qPrintable(w->objectName()));
        }
        for (GridView *g : grids()) {
            // The details share a pane as tabs here: the clerk clicks the tab.
            bringIntoSight(g);
            QVERIFY2(g->isVisible(), qPrintable(g->objectName()));
            // A document list's button comes with it.
            QPushButton *button = g == frmVarnok->cxGrid2   ? frmVarnok->Button1
                                  : g == frmVarnok->cxGrid4 ? frmVarnok->Button2
                                                            : nullptr;
            if (button) {
                QVERIFY(button->isVisible());
                QVERIFY2(screen.contains(onScreen(button)), qPrintable(g->objectName()));
            }
            QVERIFY2(g->dataSet()->rows().count() > 0, qPrintable(g->objectName()));
            QVERIFY(screen.contains(onScreen(g->navigator())));
            QVERIFY(onScreen(frmVarnok).contains(onScreen(g->navigator())));
            // A whole row shows.
            QTreeView *view = g->view();
            // The index at the viewport's top-left corner is its topmost row, and its rectangle
            // must lie fully inside the viewport, so at least one row shows whole.
            const QModelIndex top = view->indexAt(QPoint(2, 2));
            QVERIFY2(top.isValid() && view->visualRect(top).top() >= 0
                         && view->visualRect(top).bottom() < view->viewport()->height(),
                     qPrintable(g->objectName()));
        }
    }

    void sizePlaceAndSplittersComeBackAfterARestart()
    {
        QSplitter *split = frmVarnok->splitterGrids;
        QList<int> sizes = split->sizes();
        // Moves 20 pixels from the first pane to the second; the sum stays the same.
        sizes[0] -= 20;
        sizes[1] += 20;
        split->setSizes(sizes);
        frmVarnok->resize(frmVarnok->width() - 60, frmVarnok->height() - 30);
        frmVarnok->move(frmVarnok->pos() + QPoint(5, 10));
        // Lets the resize and move take effect before the geometry is recorded.
        QCoreApplication::processEvents();
        const QRect geometry = frmVarnok->geometry();
        // Read back because the splitter may not keep the sizes exactly as set; the restart is
        // compared against what it actually shows.
        sizes = split->sizes();
        restartProgram();
        QCOMPARE(frmVarnok->geometry(), geometry);
        QCOMPARE(frmVarnok->splitterGrids->sizes(), sizes);
    }
};

int main(int argc, char **argv)
{
    // One 1366 x 768 screen, scaled by 1.5 as the desktop's 150% does.
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile file(config);
    // Without the screen file the test cannot run under the intended screen, so it exits with 1.
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1366, "height": 768,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})");
    file.close();
    // Both variables must be set before QApplication is constructed, because the platform and
    // scale factor are read at startup.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    SmallScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_smallscreen.moc"
