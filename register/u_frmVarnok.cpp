/*
 * Builds and runs the warranty register window: a top bar, and four grids over the linked data
 * sets held by WarrantyDataSets (the warranties, their documents, their extensions and the
 * extensions' documents). A GridStack stacks the grids with splitters or puts the three detail
 * grids in tabs. The constructor creates the data sets first, since every grid binds to them, then
 * the widgets, the button wiring and the layout. Each showing the program makes restores the
 * signed-in user's layouts and reloads the purpose list. Typed edits are committed and posted
 * before a search, before the warranty sheet is printed and before the window closes.
 */
#include "register/u_frmVarnok.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "desktop/screenfit.h"
#include "data/datasetmodel.h"
#include "grid/gridlayout.h"
#include "grid/gridview.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "register/countline.h"
#include "register/documents.h"
#include "register/filedrop.h"
#include "register/gridstack.h"
#include "register/listprint.h"
#include "register/warrantysheet.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/unitcheck.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "xlsx/gridexport.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QWindow>
#include <QDir>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QJsonObject>
#include <QLayout>

TfrmVarnok *frmVarnok = nullptr;

namespace {
// Positions as designed for a 1188 x 722 client area.
constexpr int designWidth = 1188;
constexpr int designHeight = 722;
// Height of the bar above the grids; GridStack is also given this plus the body's bottom margin as
// the height outside the grids.
constexpr int topBarHeight = 37;

// Places a label at its designed coordinates and sizes it to its text; title labels get bold
// maroon, as Label3 does.
QLabel *label(const QString &text, int x, int y, QWidget *parent, bool title = false)
{
    auto *l = new QLabel(text, parent);
    if (title) {
        QFont f(QStringLiteral("Segoe UI"), 9);
        f.setBold(true);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: maroon;"));
    }
    l->move(x, y);
    l->adjustSize();
    return l;
}

QPushButton *button(const QString &text, int x, int y, int w, int h, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    return b;
}

// Each pair is a field name and a width in pixels; only the listed columns are shown, and the
// position panel is turned on, unlike in the picker's grid.
GridView *grid(const char *name, QWidget *parent, DataSet *ds,
               const QList<QPair<const char *, int>> &columns)
{
    auto *g = new GridView(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setStyleSheetData(&dmCon->GridTableViewStyleSheetDevExpress);
    g->setPositionPanelVisible(true);
    g->setDataSet(ds);
    QStringList names;
    for (const auto &[column, width] : columns) {
        names << QString::fromLatin1(column);
        g->setColumnWidth(QString::fromLatin1(column), width);
    }
    g->setVisibleColumns(names);
    return g;
}
} // namespace

TfrmVarnok::TfrmVarnok(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmVarnok"));
    setWindowTitle(QStringLiteral("frmVarnok"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    // Closing this window does not by itself end the application, even when it is the last one
    // shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(designWidth, designHeight);

    // The data sets come first because the grid builders below bind to them.
    data = new WarrantyDataSets(dmCon->conQel, this);
    buildTopBar();
    buildUnitCheck();
    buildPrintMenu();
    buildWarrantiesGrid();
    buildDetailGrids();

    // Routes each button through guarded; the member pointer is captured by value, so the
    // connection outlives this helper lambda.
    auto click = [this](QPushButton *b, void (TfrmVarnok::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(ButtonCauta, &TfrmVarnok::ButtonCautaClick);
    click(Button1, &TfrmVarnok::Button1Click);
    click(Button2, &TfrmVarnok::Button2Click);
    click(Button3, &TfrmVarnok::Button3Click);

    // Layout comes after every widget exists because it reparents the top-bar widgets and hands
    // the grids to GridStack.
    buildLayout();
    FormCreate();
}

void TfrmVarnok::buildTopBar()
{
    Label1 = new QLabel(QStringLiteral("Garantii"), this);
    QFont title(QStringLiteral("Segoe UI"), 12);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setStyleSheet(QStringLiteral("color: maroon;"));
    Label1->move(8, 8);
    Label1->adjustSize();

    // These designed coordinates survive the move into the top bar, since buildLayout reads each
    // widget's position before reparenting it.
    ButtonCauta = button(QStringLiteral("Cauta"), 104, 6, 75, 25, this);
    Button3 = button(QStringLiteral("Export Excel"), 239, 6, 89, 25, this);
    LabelUltimFisier = label(QStringLiteral("Ultimul fisier:"), 334, 13, this);
    LabelPathSaveFile = label(QString(), 412, 13, this);
    QFont underlined = LabelPathSaveFile->font();
    underlined.setUnderline(true);
    LabelPathSaveFile->setFont(underlined);
    LabelPathSaveFile->setCursor(Qt::PointingHandCursor);
    // Only this label's clicks are handled here: eventFilter turns a mouse release on it into
    // opening the last exported file.
    LabelPathSaveFile->installEventFilter(this);
}

void TfrmVarnok::buildUnitCheck()
{
    EditVerificaArticol = new QLineEdit(this);
    EditVerificaArticol->setObjectName(QStringLiteral("EditVerificaArticol"));
    EditVerificaArticol->setPlaceholderText(QStringLiteral("Verifica articol (Ctrl+K)"));
    EditVerificaArticol->setToolTip(
        QStringLiteral("Scrieti sau scanati un articol si apasati Enter: cui a fost facturat, "
                       "daca are garantie, extensiile si documentele ei"));
    EditVerificaArticol->setClearButtonEnabled(true);
    EditVerificaArticol->setFixedWidth(200);
    connect(EditVerificaArticol, &QLineEdit::returnPressed, this,
            [this] { guarded([this] { EditVerificaArticolEnter(); }); });
    auto *checkKey = new QAction(this);
    checkKey->setObjectName(QStringLiteral("verificaArticol"));
    checkKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // Ctrl+K works only while focus is in this window or one of its child widgets.
    checkKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(checkKey, &QAction::triggered, this, [this] {
        EditVerificaArticol->setFocus(Qt::ShortcutFocusReason);
        EditVerificaArticol->selectAll();
    });
    addAction(checkKey);
    // One dialog is reused for every check; its showWarranty signal moves the register to that
    // unit's row.
    unitCheck = new UnitCheckDialog(this);
    connect(unitCheck, &UnitCheckDialog::showWarranty, this,
            [this](const QString &articol) { guarded([&] { showWarranty(articol); }); });
    // Back to the field, ready for the next scan.
    connect(unitCheck, &QDialog::rejected, this, [this] {
        activateWindow();
        EditVerificaArticol->setFocus();
        EditVerificaArticol->selectAll();
    });
}

void TfrmVarnok::buildPrintMenu()
{
    ButtonTipareste = new QPushButton(QStringLiteral("Tipareste"), this);
    ButtonTipareste->setObjectName(QStringLiteral("ButtonTipareste"));
    auto *printMenu = new QMenu(ButtonTipareste);
    // Each entry passes its pdf flag to a shared handler, so the list and the sheet each get a
    // printer action and a PDF action.
    auto entry = [this, printMenu](const char *name, const QString &text, void (TfrmVarnok::*handler)(bool),
                                   bool pdf) {
        QAction *a = printMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, handler, pdf] { guarded([&] { (this->*handler)(pdf); }); });
        return a;
    };
    QAction *printList = entry("tiparesteLista", QStringLiteral("Tipareste lista…"),
                               &TfrmVarnok::TiparesteListaClick, false);
    entry("listaPdf", QStringLiteral("Lista ca PDF…"), &TfrmVarnok::TiparesteListaClick, true);
    printMenu->addSeparator();
    entry("fisaGarantiei", QStringLiteral("Fisa garantiei…"), &TfrmVarnok::FisaGarantieiClick, false);
    entry("fisaPdf", QStringLiteral("Fisa garantiei ca PDF…"), &TfrmVarnok::FisaGarantieiClick, true);
    ButtonTipareste->setMenu(printMenu);
    ButtonTipareste->setToolTip(QStringLiteral("Lista de garantii asa cum se vede, sau fisa garantiei "
                                               "curente: la imprimanta sau ca PDF (Ctrl+P: lista)"));
    // Only the list print gets Ctrl+P. The action is also added to the window so the shortcut
    // works while the menu is closed.
    printList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    printList->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(printList);
}

void TfrmVarnok::buildWarrantiesGrid()
{
    cxGrid1 = grid("cxGrid1", this, data->dsEGarantii,
                   {{"articol", 234}, {"data_garantie", 92}, {"nr_garantie", 84},
                    {"client_data_fact", 106}, {"client_nr_fact", 91},
                    {"client_data_livrare", 118}, {"client_proprietar", 140},
                    {"este_pers_juridica", 121}, {"client_utilizator", 140},
                    {"client_strada_nr", 105}, {"client_localitate", 110},
                    {"client_judet", 100}, {"client_tara", 72}, {"client_cod_postal", 118},
                    {"client_telefon", 100}, {"client_email", 157}, {"scop_achizitie", 135},
                    {"partener", 238}, {"este_dealer", 84}, {"producator", 100},
                    {"obs_garantie", 148}, {"dealer_nou", 129},
                    {"data_fact_pt_dealer_nou", 154}, {"nr_fact_pt_dealer_nou", 146},
                    {"data_ins", 100}, {"nr_e_garantii_doc", 130}, {"nr_e_garantii_ext", 130},
                    {"nr_e_garantii_ext_doc", 130}});
    cxGrid1->setFilterRowVisible(true);
    cxGrid1->setGroupByBoxVisible(true);
    // The articol cell's ellipsis opens the picker of invoiced units that have no warranty.
    cxGrid1->setEllipsisEditor(QStringLiteral("articol"), [this] {
        cxGrid1DBTableView1articolPropertiesButtonClick();
    });
    // The counts ride on the navigator's bar: no height taken from the rows.
    countLine = new CountLine(cxGrid1);
    cxGrid1->navigator()->addTrailingWidget(countLine);
    // A dealer's warranty shows its lock before any change is tried.
    cxGrid1->rowIndicator()->setLockedRows(
        [this](const QModelIndex &index) {
            // The view row is mapped to the data set row, and both the bounds and the active state
            // are checked before este_dealer is read. For example, r = -1 or r equal to rowCount
            // gives false, as does a closed list.
            const DataSet *w = data->dsEGarantii;
            const int r = cxGrid1->presentationModel()->sourceRow(index);
            return r >= 0 && w->isActive() && r < w->rowCount()
                   && w->value(r, w->fields().indexOf(QStringLiteral("este_dealer"))).toBool();
        },
        QStringLiteral("Garantie adaugata de dealer: nu se poate modifica sau sterge aici, "
                       "nici documentele ei."));
}

void TfrmVarnok::buildDetailGrids()
{
    // Label2 at (8, 326) and Button1 at (175, 319) are the designed places; GridStack later keeps
    // them as offsets from the header's corner.
    Label2 = label(QStringLiteral("Documente garantie"), 8, 326, this);
    Button1 = button(QStringLiteral("Vizualizeaza document"), 175, 319, 138, 21, this);
    cxGrid2 = grid("cxGrid2", this, data->dsEGarantiiDoc,
                   {{"nume_doc", 145}, {"data_doc", 100}, {"extensie_doc", 94},
                    {"continut_doc", 150}, {"obs", 300}, {"data_ins", 130}});
    cxGrid2->setBytesButtonHandler(QStringLiteral("continut_doc"),
                                   [this] { cxGrid2continut_docPropertiesButtonClick(); });

    Label3 = label(QStringLiteral("Extensii garantie"), 8, 482, this, true);
    cxGrid3 = grid("cxGrid3", this, data->dsEGarantiiExt,
                   {{"data_garantie_ext", 135}, {"nr_garantie_ext", 120},
                    {"obs_garantie_ext", 338}, {"data_ins", 130}});

    Label4 = label(QStringLiteral("Documente extensii garantie"), 8, 603, this);
    Button2 = button(QStringLiteral("Vizualizeaza document"), 175, 595, 138, 21, this);
    cxGrid4 = grid("cxGrid4", this, data->dsEGarantiiExtDoc,
                   {{"nume_doc", 145}, {"data_doc", 100}, {"extensie_doc", 100},
                    {"continut_doc", 150}, {"obs", 300}, {"data_ins", 130},
                    {"data_ins_gar_ext", 130}});
    // Set by attaching, from the extension; never typed.
    cxGrid4->dataSetModel()->setColumnLocked(QStringLiteral("data_ins"));
    cxGrid4->setBytesButtonHandler(QStringLiteral("continut_doc"),
                                   [this] { cxGrid4continut_docPropertiesButtonClick(); });

    // For documents the user wants to pass on rather than open.
    for (auto [g, docs] : {std::pair{cxGrid2, data->dsEGarantiiDoc},
                           std::pair{cxGrid4, data->dsEGarantiiExtDoc}}) {
        // One "Save as" action per document grid, each bound by value to that grid's own data set.
        auto *saveAs = new QAction(QStringLiteral("Salveaza ca…"), g);
        saveAs->setObjectName(QStringLiteral("saveDocumentAs"));
        connect(saveAs, &QAction::triggered, this,
                [this, docs] { guarded([&] { saveDocumentAs(*docs, this); }); });
        g->addRowAction(saveAs);
    }

    // Files dropped from the file manager are attached like the cell button
    // does; the dealer protection runs in the attaching.
    acceptFileDrops({cxGrid2, cxGrid2->view()->viewport()},
                    [this](const QString &path) { attachFile(*data->dsEGarantiiDoc, path); });
    // Files dropped on the extension documents grid go to attachExtensionFile with all the data
    // sets; drops on the warranty documents grid use only that grid's data set.
    acceptFileDrops({cxGrid4, cxGrid4->view()->viewport()},
                    [this](const QString &path) { attachExtensionFile(*data, path); });
}

void TfrmVarnok::FormCreate()
{
    // The path label stays empty until the first export in this window.
    LabelPathSaveFile->clear();
}

void TfrmVarnok::buildLayout()
{
    // The designed places, kept at the design size: the buttons and labels
    // above each grid where they were drawn, the grids one under the other
    // with splitters between them (the handles fill the designed gaps).
    m_top = new QWidget(this);
    // A fixed height, so the splitter body takes every pixel the window gains.
    m_top->setFixedHeight(topBarHeight);
    m_top->installEventFilter(this);
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(ButtonCauta),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(LabelUltimFisier),
                       static_cast<QWidget *>(LabelPathSaveFile)}) {
        // Each position is read before setParent and applied after it, so every widget keeps its
        // designed place on the bar, whose corner is the window's.
        const QPoint at = w->pos();
        w->setParent(m_top);
        w->move(at);
    }
    // The unit check at the bar's right end; the path beside "Ultimul
    // fisier:" gets what room is left.
    auto *bar = new QHBoxLayout(m_top);
    // The right margin of 12 matches the body's right margin below, so the field's right edge
    // lines up with the grids' right edge.
    bar->setContentsMargins(0, 6, 12, 6);
    // The stretch pushes Tipareste and the field to the right; the hand-placed widgets on the left
    // are not in this layout.
    bar->addStretch(1);
    bar->addWidget(ButtonTipareste);
    bar->addSpacing(8);
    bar->addWidget(EditVerificaArticol);

    const int bodyBottom = 8;
    // Each header's offsets reproduce the design relative to its top-left corner. Button1 at x 175
    // and Label2 at x 8 differ by 167, and Label2's y of 326 sits 7 below the button's 319. Label3
    // has no button and sits 3 down.
    m_stack = new GridStack(this,
                            {{cxGrid1, Label1, 0, {}, nullptr},
                             {cxGrid2, Label2, 24, {{Label2, QPoint(0, 7)}, {Button1, QPoint(167, 0)}}, Button1},
                             {cxGrid3, Label3, 18, {{Label3, QPoint(0, 3)}}, nullptr},
                             {cxGrid4, Label4, 24, {{Label4, QPoint(0, 7)}, {Button2, QPoint(167, 0)}}, Button2}},
                            {{276, 154, 111, 118}, designHeight, topBarHeight + bodyBottom});
    splitterGrids = m_stack->splitter();
    tabDetails = m_stack->tabs();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_top);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 12, bodyBottom);
    body->addWidget(splitterGrids, 1);
    outer->addLayout(body, 1);
    m_stack->arrange(false);
    // Runs last so that every widget is already in the focus chain it rearranges.
    setKeyboardOrder();
}

void TfrmVarnok::setKeyboardOrder()
{
    // The keyboard's way through the window: "Cauta", then the grids (Tab
    // stays inside a grid, Ctrl+Tab goes on to the next), then the other
    // buttons, and round to "Cauta" again.
    QWidget *last = nullptr;
    // Walks the focus chain once round the window and remembers the last focusable widget that is
    // not one of the five moved to the end.
    for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus && w != Button3 && w != Button1 && w != Button2
            && w != ButtonTipareste && w != EditVerificaArticol)
            last = w;
    // The top bar's additions beside "Export Excel" (Ctrl+K reaches the field).
    for (QWidget *b : {static_cast<QWidget *>(Button3), static_cast<QWidget *>(ButtonTipareste),
                       static_cast<QWidget *>(EditVerificaArticol), static_cast<QWidget *>(Button1),
                       static_cast<QWidget *>(Button2)}) {
        // Each setTabOrder puts b right after the previous one, so the five follow each other in
        // the listed order.
        setTabOrder(last, b);
        last = b;
    }
}

bool TfrmVarnok::detailsTabbed() const
{
    return m_stack->tabbed();
}

void TfrmVarnok::showGrid(GridView *grid)
{
    m_stack->showGrid(grid);
}

void TfrmVarnok::moveSplitter(int rows)
{
    m_stack->moveSplitter(rows);
}

void TfrmVarnok::fitToScreen()
{
    // Activating first makes minimumSize reflect what the grids need before the window is fitted.
    if (layout())
        layout()->activate(); // the least size the grids need now
    fitWindowToScreen(this, QSize(designWidth, designHeight));
}

void TfrmVarnok::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // A spontaneous show, such as a restore from minimised, skips both calls, so the layouts
        // and the purpose list are not re-read.
        m_stack->followScreen();
        guarded([this] { FormShow(); });
    }
}

void TfrmVarnok::restoreLayouts()
{
    // Restores only when the signed-in user differs from the one last restored, so later showings
    // keep what the user did in this session.
    if (m_layoutUser == dmCon->glUser)
        return;
    m_layoutUser = dmCon->glUser;
    restoreGridLayouts({cxGrid1, cxGrid2, cxGrid3, cxGrid4}, m_layoutUser);
    // Where this user left the window, if it still fits a screen; else
    // the designed size, as far as the screen allows.
    const QJsonObject window = readWindowLayout(gridLayoutPath(), m_layoutUser, objectName());
    const QRect kept(window.value(QStringLiteral("x")).toInt(), window.value(QStringLiteral("y")).toInt(),
                     window.value(QStringLiteral("width")).toInt(),
                     window.value(QStringLiteral("height")).toInt());
    // A missing key reads as 0, so a window never saved gives an empty rect and skips the screen
    // lookup.
    const QScreen *on = kept.isEmpty() ? nullptr : QGuiApplication::screenAt(kept.center());
    layout()->activate(); // the least size the grids need now
    // The saved rect is used only if it lies wholly inside the available area of the screen under
    // its centre and is at least the minimum size. Otherwise, for example when that screen is
    // gone, the window falls back to fitToScreen.
    if (on && on->availableGeometry().contains(kept) && kept.width() >= minimumWidth()
        && kept.height() >= minimumHeight())
        setGeometry(kept);
    else
        fitToScreen();
    // The separators as left in each arrangement; this screen's one applies.
    m_stack->chooseArrangement();
    // The splitter states are stored as base64 text; a missing key decodes to an empty array.
    auto split = [&](const QString &key) { return QByteArray::fromBase64(window.value(key).toString().toLatin1()); };
    m_stack->restoreSplits(split(QStringLiteral("splitter")), split(QStringLiteral("splitterTabs")),
                           window.value(QStringLiteral("tab")).toInt());
}

void TfrmVarnok::saveLayouts()
{
    // Nothing is written before a restore has set whose layouts these are.
    if (m_layoutUser.isEmpty())
        return;
    const QRect at = geometry();
    const QJsonObject window{
        {QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()},
        {QStringLiteral("width"), at.width()}, {QStringLiteral("height"), at.height()},
        {QStringLiteral("splitter"), QString::fromLatin1(m_stack->splits(false).toBase64())},
        {QStringLiteral("splitterTabs"), QString::fromLatin1(m_stack->splits(true).toBase64())},
        {QStringLiteral("tab"), tabDetails->currentIndex()}};
    // Guarded, so a failed write is reported without stopping the close that called it.
    guarded([&] {
        saveGridLayouts({cxGrid1, cxGrid2, cxGrid3, cxGrid4}, m_layoutUser, {{objectName(), window}});
    });
}

void TfrmVarnok::FormShow()
{
    restoreLayouts();
    // The purpose list is rebuilt from the database at every showing.
    DataSet *scop = data->dsScopAchizitie;
    // The purposes are opened only to be copied into the scop_achizitie combo, then closed again.
    scop->open();
    QStringList items;
    const int column = scop->fields().indexOf(QStringLiteral("scop_achizitie"));
    for (int r = 0; r < scop->rowCount(); ++r)
        items << scop->value(r, column).toString();
    cxGrid1->setComboEditor(QStringLiteral("scop_achizitie"), items, 8);
    scop->close();
}

void TfrmVarnok::ButtonCautaClick()
{
    // Text still in a cell editor reaches its row before the lists are re-read.
    commitEditors();
    // One window for the four lists: "Anuleaza" stops them all, and a list
    // not read keeps its rows.
    Wait wait(QStringLiteral("Se citesc garantiile\u2026"));
    // The warranties come first in the list, ahead of their three detail lists.
    for (DataSet *ds : {data->dsEGarantii, data->dsEGarantiiDoc, data->dsEGarantiiExt,
                        data->dsEGarantiiExtDoc}) {
        if (ds->isActive())
            ds->refresh();
        else
            ds->open();
    }
}

void TfrmVarnok::commitEditors()
{
    for (GridView *g : {cxGrid1, cxGrid2, cxGrid3, cxGrid4})
        g->commitEditor();
}

bool TfrmVarnok::saveEdits()
{
    commitEditors();
    // A closed list has nothing to post, and that counts as success.
    if (!data->dsEGarantii->isActive())
        return true;
    // The result is guarded's: false when posting threw.
    return guarded([this] { data->dsEGarantii->settleEdits(); });
}

void TfrmVarnok::closeEvent(QCloseEvent *event)
{
    // What was typed is saved before the window goes; a failed save keeps
    // the window open with the row still in edit.
    if (saveEdits()) {
        // The dialog is hidden and the layouts saved only once the close is accepted, so a failed
        // save leaves both as they were.
        event->accept();
        unitCheck->hide();
        saveLayouts();
    } else {
        event->ignore();
    }
}

void TfrmVarnok::cxGrid1DBTableView1articolPropertiesButtonClick()
{
    DataSet *w = data->dsEGarantii;
    // A closed list has no row to put the articol in, so the error asks for a search first.
    if (!w->isActive())
        throw Error(QStringLiteral("Apasati butonul \"Cauta\""));
    // Cancel, or OK with no current row in the picker, leaves the warranty untouched.
    if (frmArticoleCuGarantieZQ->exec() != QDialog::Accepted || !frmArticoleCuGarantieZQ->hasChoice())
        return;
    const QString articol = frmArticoleCuGarantieZQ->chosenArticol();
    // The row is put into edit before the value is set; for a dealer's row the edit call itself
    // refuses.
    w->edit(); // a dealer's warranty refuses here
    w->setValue(QStringLiteral("articol"), Value(articol));
}

void TfrmVarnok::cxGrid2continut_docPropertiesButtonClick()
{
    attachWarrantyDocument(*data, this);
}

void TfrmVarnok::cxGrid4continut_docPropertiesButtonClick()
{
    attachExtensionDocument(*data, this);
}

void TfrmVarnok::Button1Click()
{
    // A list whose last read failed reads its warranty's documents first.
    data->dsEGarantiiDoc->link().catchUp();
    // Opens the document in that list's current row.
    openDocument(*data->dsEGarantiiDoc, this);
}

void TfrmVarnok::Button2Click()
{
    // The same catch-up as for the warranty documents, then the same opening.
    data->dsEGarantiiExtDoc->link().catchUp();
    openDocument(*data->dsEGarantiiExtDoc, this);
}

void TfrmVarnok::Button3Click()
{
    // A list that cannot fit in a sheet is refused before the dialog.
    refuseGridOverSheetLimit(*cxGrid1);
    const QString proposed =
        QDir(Desktop::instance().documentsFolder()).filePath(QStringLiteral("ExportGarantii.xlsx"));
    const QString chosen =
        Desktop::instance().saveFileName(this, proposed, QStringLiteral("*.xlsx"));
    if (chosen.isEmpty())
        return;
    // The label and the opened file both use the path exportGrid returns, not the one chosen in
    // the dialog.
    const QString written = exportGrid(*cxGrid1, chosen);
    LabelPathSaveFile->setText(written);
    LabelPathSaveFile->setToolTip(written);
    // The label's text changed, so its width is recomputed against the room left on the bar.
    fitTopBar();
    Desktop::instance().openPath(written);
}

void TfrmVarnok::LabelPathSaveFileClick()
{
    if (!LabelPathSaveFile->text().isEmpty())
        Desktop::instance().openPath(LabelPathSaveFile->text());
}

void TfrmVarnok::fitTopBar()
{
    // For example, with Tipareste at x 900 and the label at 412, the label may take 900 - 8 - 412
    // = 480 pixels; a negative room is clamped to 0.
    const int room = ButtonTipareste->geometry().left() - 8 - LabelPathSaveFile->x();
    LabelPathSaveFile->setMaximumWidth(qMax(0, room));
    LabelPathSaveFile->adjustSize();
}

void TfrmVarnok::EditVerificaArticolEnter()
{
    // Surrounding spaces from typing or scanning are dropped, and an empty field does nothing.
    const QString articol = EditVerificaArticol->text().trimmed();
    if (articol.isEmpty())
        return;
    EditVerificaArticol->selectAll(); // the next scan replaces it
    // The facts are read from the database at every Enter, and the one dialog shows the newest
    // answer.
    unitCheck->showFacts(readUnitFacts(dmCon->conQel, articol));
    unitCheck->show();
    unitCheck->raise();
    unitCheck->activateWindow();
}

void TfrmVarnok::TiparesteListaClick(bool pdf)
{
    if (!pdf) {
        printGridList(*cxGrid1, this);
        return;
    }
    const QString proposed =
        QDir(Desktop::instance().documentsFolder()).filePath(QStringLiteral("ListaGarantii.pdf"));
    const QString chosen = Desktop::instance().saveFileName(this, proposed, QStringLiteral("*.pdf"));
    if (chosen.isEmpty())
        return;
    // The same path is used for printing and for opening afterwards.
    const QString written = pdfPathFor(chosen);
    printGridList(*cxGrid1, this, written);
    Desktop::instance().openPath(written);
}

void TfrmVarnok::FisaGarantieiClick(bool pdf)
{
    // What was typed on the warranty is on the sheet: it is saved first.
    if (!saveEdits())
        return;
    DataSet *w = data->dsEGarantii;
    if (!pdf) {
        printWarrantySheet(*w, this);
        return;
    }
    // Takes the current row's articol, or an empty name when the list is closed or has no current
    // row.
    QString name = w->isActive() && w->currentRow() >= 0 ? w->value(QStringLiteral("articol")).toString()
                                                         : QString();
    // The unit's code names the file; what a file name cannot hold is left out.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
    // Runs of other characters become one underscore: "AB 12/3" gives FisaGarantie_AB_12_3.pdf,
    // and with no row the file is FisaGarantie_.pdf.
    const QString proposed = QDir(Desktop::instance().documentsFolder())
                                 .filePath(QStringLiteral("FisaGarantie_%1.pdf").arg(name));
    checkSheetWarranty(*w); // said before the dialog
    const QString chosen = Desktop::instance().saveFileName(this, proposed, QStringLiteral("*.pdf"));
    if (chosen.isEmpty())
        return;
    const QString written = pdfPathFor(chosen);
    printWarrantySheet(*w, this, written);
    Desktop::instance().openPath(written);
}

void TfrmVarnok::showWarranty(const QString &articol)
{
    commitEditors();
    DataSet *w = data->dsEGarantii;
    if (!w->isActive())
        ButtonCautaClick();
    const int column = w->fields().indexOf(QStringLiteral("articol"));
    // Returns the row's bookmark, or 0 for not found, so 0 is taken never to name a real row.
    auto find = [&] {
        for (int r = 0; r < w->rowCount(); ++r)
            if (w->value(r, column).toString() == articol)
                return w->bookmarks().of(r);
        return quint64(0);
    };
    quint64 row = find();
    if (!row) {
        // Registered since the list was read (by another clerk, say).
        w->refresh();
        row = find();
    }
    if (!row)
        throw Error(QStringLiteral("Garantia articolului \"%1\" nu apare in lista registrului.")
                        .arg(articol));
    // An ordinal below 0 means the grid's filters hide the row.
    if (cxGrid1->presentationModel()->ordinalOf(w->bookmarks().rowOf(row)) < 0)
        clearGridFilters(*cxGrid1);
    // An edit elsewhere is settled first; a row that cannot be left stays.
    if (w->bookmarks().rowOf(row) != w->currentRow()) {
        // Throws when the edit cannot be posted, and the current row then stays where it is.
        w->settleEdits();
        // The bookmark is resolved again after settling, not reused from the earlier lookup.
        if (cxGrid1->presentationModel()->ordinalOf(w->bookmarks().rowOf(row)) < 0)
            clearGridFilters(*cxGrid1);
        // Moves by bookmark rather than by row number.
        w->bookmarks().moveTo(row);
    }
    activateWindow(); // from the answer's window
    showGrid(cxGrid1);
}

bool TfrmVarnok::eventFilter(QObject *watched, QEvent *event)
{
    // When the bar is resized, its layout is settled first so Tipareste's new left edge is known
    // before the path label is fitted; false lets the bar handle the resize too.
    if (watched == m_top && event->type() == QEvent::Resize) {
        if (m_top->layout())
            m_top->layout()->activate();
        fitTopBar();
        return false;
    }
    if (watched == LabelPathSaveFile && event->type() == QEvent::MouseButtonRelease) {
        guarded([this] { LabelPathSaveFileClick(); });
        // True consumes the release, so the label does nothing more with it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
