#include "app/u_frmMenuVarnok.h"
#include "data/dataset.h"
#include "grid/dateedit.h"
#include "grid/filterbuilderdialog.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "support/journey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QToolTip>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

using namespace journey;

namespace {
// The program's texts that are English because they are written so.
const QStringList givenTexts = {
    "Export Excel", "Login", "Click here to define a filter",
    "Drag a column header here to group by that column", "<No data to display>",
    "First record", "Prior page", "Prior record", "Next record", "Next page", "Last record",
    "Insert record", "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data",
    "Save Bookmark", "Goto Bookmark", "Filter data", "Delete record?", "Delete all selected records?"};

// Words that give an English text away (the ones Qt and grid suites use).
const QSet<QString> englishWords = {
    "the", "of", "to", "and", "or", "is", "not", "no", "yes", "all", "here", "this", "that", "with",
    "copy", "paste", "cut", "undo", "redo", "delete", "select", "find", "search", "hide", "show",
    "column", "columns", "restore", "default", "layout", "group", "ungroup", "close", "enter",
    "text", "filter", "builder", "add", "remove", "condition", "clear", "equals", "equal", "like",
    "blank", "less", "greater", "than", "cancel", "open", "save", "look", "file", "files", "name",
    "type", "back", "forward", "parent", "directory", "folder", "create", "new", "list", "view",
    "detail", "details", "size", "modified", "apply", "help", "reset", "abort", "retry", "ignore",
    "discard", "week", "previous", "next", "month", "record", "records", "rows", "where", "panel",
    "calendar", "choose", "recent", "places", "computer", "up", "down", "left", "right", "page",
    "scroll", "edge", "top", "bottom", "kind", "date", "drive", "unknown", "shortcut", "sidebar",
    "true", "false", "none", "error", "warning", "ok?"};

bool isEnglish(const QString &text)
{
    if (givenTexts.contains(text) || QRegularExpression("^\\d+ of \\d+$").match(text).hasMatch())
        return false;
    // Paths (the file dialog's folder) are the machine's, not the program's
    // words; keys go by the names printed on them (Enter, Escape, Ctrl+Shift+F).
    static const QRegularExpression path(QStringLiteral("(/[^\\s/]+)+/?"));
    static const QRegularExpression keys(QStringLiteral("\\b(Enter|Escape|Esc|Ctrl|Shift|Alt|Tab|F\\d+)\\b"));
    const QString words = QString(text).remove(path).remove(keys).remove(u'&').toLower();
    for (const QString &w : words.split(QRegularExpression("[^a-z?]+"), Qt::SkipEmptyParts))
        if (englishWords.contains(w))
            return true;
    return false;
}

// Every text a widget and its children may show: captions, hints, empty
// field prompts, list entries and the entries of their menus.
QStringList textsOf(QWidget *root)
{
    QStringList out;
    const auto add = [&](const QString &t) {
        if (!t.trimmed().isEmpty())
            out << t;
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        add(w->toolTip());
        if (auto *l = qobject_cast<QLabel *>(w))
            add(l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            add(b->text());
        if (auto *e = qobject_cast<QLineEdit *>(w))
            add(e->placeholderText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        for (QAction *a : w->actions()) {
            add(a->text());
            if (a->menu() && a->menu() != w)
                out << textsOf(a->menu());
        }
    }
    return out;
}

} // namespace

// A clerk's day at the register under a Romanian desktop, through the shown
// windows, the database read back afterwards.
class ClerkDayTest : public QObject
{
    Q_OBJECT
    Clerk m_clerk;

    // A warranty the register may change (not a dealer's).
    QString ownWarranty(int skip = 0)
    {
        return value(QString("select g.articol from e_garantii g join view_unitati_facturate v "
                             "using (articol) where not v.este_dealer order by 1 offset %1 limit 1")
                         .arg(skip));
    }
    void goToWarranty(const QString &articol)
    {
        const int o = ordinalOf(warranties(), "articol", articol);
        QVERIFY2(o >= 0, qPrintable(articol));
        clickCell(warranties(), o, "client_telefon");
        pressKey(Qt::Key_Escape);
        QCOMPARE(ds(warranties())->value("articol"), Value(articol));
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale("ro_RO"));
        signIn("clerkday", 120);
        openRegister();
        QVERIFY(shownRows(warranties()) > 50);
        m_clerk.expectNoErrors();
    }

    void cleanup()
    {
        abandonEdits();
        m_clerk.errors.clear();
    }

    void datesAreStoredAsTheClerkTypedThem()
    {
        GridView *g = warranties();
        const QString articol = ownWarranty();
        exec("update e_garantii set client_data_livrare = null, data_garantie = '2020-01-01' "
             "where articol = " + sqlText(articol));
        click(frmVarnok->ButtonCauta);
        goToWarranty(articol);

        clickCell(g, currentOrdinal(g), "data_garantie");
        auto *date = qobject_cast<DateEdit *>(openEditor(g));
        QVERIFY(date);
        QCOMPARE(date->text(), QString("01.01.2020"));
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("05.03.2021");
        pressKey(Qt::Key_Return);
        // An empty date opens empty and, left untouched, stays empty.
        clickCell(g, currentOrdinal(g), "client_data_livrare");
        date = qobject_cast<DateEdit *>(openEditor(g));
        QVERIFY(date);
        QCOMPARE(date->text(), QString());
        pressKey(Qt::Key_Return);
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select data_garantie::text from e_garantii where articol = " + sqlText(articol)),
                 QString("2021-03-05"));
        QVERIFY(value("select client_data_livrare is null from e_garantii where articol = "
                      + sqlText(articol)) == "t");
        QCOMPARE(currentText(g, "data_garantie"), QString("05.03.2021"));

        // A month by name is not this desktop's date: refused, nothing
        // stored; mended, it is.
        clickCell(g, currentOrdinal(g), "data_garantie");
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("10 nov 2026");
        pressKey(Qt::Key_Return);
        QTRY_COMPARE(m_clerk.errors.size(), 1);
        QVERIFY2(m_clerk.errors.first().startsWith("\"10 nov 2026\" nu este o data."),
                 qPrintable(m_clerk.errors.first()));
        m_clerk.errors.clear();
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText("10.11.2026");
        pressKey(Qt::Key_Return);
        clickNavigator(g, Navigator::Post);
        m_clerk.expectNoErrors();
        QCOMPARE(value("select data_garantie::text from e_garantii where articol = " + sqlText(articol)),
                 QString("2026-11-10"));
    }

    // No program to open the document with: the clerk is told which file
    // was written and why it did not open.
    void aDocumentTheDesktopCannotOpenIsReported()
    {
        const QString articol = value("select articol from e_garantii_doc where extensie_doc is not null "
                                      "and continut_doc is not null order by 1 limit 1");
        QVERIFY(!articol.isEmpty());
        goToWarranty(articol);
        QTRY_VERIFY(ds(frmVarnok->cxGrid2)->rowCount() > 0);
        clickCell(frmVarnok->cxGrid2, 0, "obs");
        pressKey(Qt::Key_Escape);
        QTemporaryDir emptyBin; // a desktop without a launcher
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(emptyBin.path()));
        m_clerk.realOpen = true;
        click(frmVarnok->Button1);
        m_clerk.realOpen = false;
        qputenv("PATH", path);
        QCOMPARE(m_clerk.opened.size(), 1);
        const QString written = m_clerk.opened.takeFirst();
        const QStringList errors = m_clerk.takeErrors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QString("Fisierul \"%1\" a fost scris, dar nu a putut fi "
                                                   "deschis: nu este instalat niciun program")
                                               .arg(QDir::toNativeSeparators(written))),
                 qPrintable(errors.first()));
        QCOMPARE(QFileInfo(written).size(),
                 value("select length(continut_doc) from e_garantii_doc where articol = "
                       + sqlText(articol) + " order by data_ins desc limit 1").toLongLong());
    }

    // What the clerk reads is Romanian, apart from the texts given in
    // English on purpose: the register, the picker, the menus and Qt's own
    // dialogs and buttons.
    void noVisibleTextIsEnglish()
    {
        QStringList texts = textsOf(frmVarnok) + textsOf(frmArticoleCuGarantieZQ) + textsOf(frmMenuVarnok);
        GridView *g = warranties();
        // The header's menu.
        const QPoint at(g->header()->sectionViewportPosition(0) + 5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, g->header()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(g->header()->viewport(), &event);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        texts += textsOf(menu);
        menu->close();
        // The group-by box's menu and the filter builder.
        texts += textsOf(std::unique_ptr<QMenu>(g->groupByBox()->createContextMenu(0, g)).get());
        FilterBuilderDialog builder({{0, "articol", FieldKind::Text}, {1, "data_garantie", FieldKind::Date}});
        texts += textsOf(&builder);
        // Qt's standard pieces: a question's buttons, a text field's menu,
        // the file dialog.
        QMessageBox question(QMessageBox::Question, "Varnok", "Delete record?",
                             QMessageBox::Ok | QMessageBox::Cancel);
        texts += textsOf(&question);
        QLineEdit field;
        texts += textsOf(std::unique_ptr<QMenu>(field.createStandardContextMenu()).get());
        QFileDialog files(nullptr, QString(), QString(), QString());
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptSave);
        texts += textsOf(&files);
        QVERIFY(texts.contains("Copiaza"));
        QVERIFY(texts.contains("Anuleaza"));
        QVERIFY(texts.contains(FilterHeader::filterToolTip()));
        QStringList english;
        for (const QString &t : texts)
            if (isEnglish(t) && !english.contains(t))
                english << t;
        QVERIFY2(english.isEmpty(), qPrintable(english.join(" | ")));
    }

    // At the size it was drawn for, the window shows the grids where and as
    // wide as they were drawn.
    void atTheDesignSizeTheGridsAreWhereTheyWereDrawn()
    {
        if (frmVarnok->detailsTabbed())
            QSKIP("the screen cannot hold the designed window: the details are tabs here");
        frmVarnok->resize(1188, 722);
        QCoreApplication::processEvents();
        const QList<QRect> drawn{{8, 37, 1168, 276}, {8, 343, 1168, 130}, {8, 497, 1168, 93}, {8, 620, 1168, 94}};
        const QList<GridView *> grids{warranties(), frmVarnok->cxGrid2, frmVarnok->cxGrid3, frmVarnok->cxGrid4};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(QRect(grids[i]->mapTo(frmVarnok, QPoint(0, 0)), grids[i]->size()), drawn[i]);
        for (auto [w, rect] : {std::pair<QWidget *, QRect>{frmVarnok->ButtonCauta, {104, 6, 75, 25}},
                               {frmVarnok->Button3, {239, 6, 89, 25}},
                               {frmVarnok->Button1, {175, 319, 138, 21}},
                               {frmVarnok->Button2, {175, 596, 138, 21}}})
            QCOMPARE(QRect(w->mapTo(frmVarnok, QPoint(0, 0)), w->size()), rect);
        const QList<GridColumn> columns = warranties()->visibleColumns();
        QCOMPARE(columns.first().header, QString("articol"));
        QCOMPARE(columns.first().width, 234);
        QCOMPARE(columns.last().width, 130);
    }

    // A text cut off by its cell or its header shows whole when the mouse
    // rests on it; a text that fits shows no tooltip.
    void cutOffTextsShowWholeAsTooltips()
    {
        GridView *g = warranties();
        const int column = ds(g)->fields().indexOf("client_strada_nr");
        QTreeView *view = g->view();
        view->scrollTo(g->presentationModel()->indexOfSourceRow(g->presentationModel()->sourceRowAt(0), column));
        QModelIndex longest;
        for (int o = 0; o < 20 && o < shownRows(g); ++o) {
            const QModelIndex i = g->presentationModel()->indexOfSourceRow(g->presentationModel()->sourceRowAt(o), column);
            if (view->fontMetrics().horizontalAdvance(i.data().toString()) > view->columnWidth(column) + 20)
                longest = i;
        }
        QVERIFY(longest.isValid());
        view->scrollTo(longest);
        auto hover = [](QWidget *w, QPoint at) {
            QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
            QApplication::sendEvent(w, &help);
        };
        hover(view->viewport(), view->visualRect(longest).center());
        QTRY_COMPARE(QToolTip::text(), longest.data().toString());
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // A header narrower than its name, and one wide enough.
        const int tara = ds(g)->fields().indexOf("client_tara"), articol = ds(g)->fields().indexOf("articol");
        view->scrollTo(longest.siblingAtColumn(tara));
        g->header()->resizeSection(tara, 30);
        hover(g->header()->viewport(), QPoint(g->header()->sectionViewportPosition(tara) + 5, 5));
        g->header()->resizeSection(tara, 72);
        QTRY_COMPARE(QToolTip::text(), QString("client_tara"));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        view->scrollTo(longest.siblingAtColumn(articol));
        hover(g->header()->viewport(), QPoint(g->header()->sectionViewportPosition(articol) + 5, 5));
        QVERIFY(!QToolTip::isVisible());
    }
};

QTEST_MAIN(ClerkDayTest)
#include "tst_clerkday.moc"
