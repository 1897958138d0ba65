#include "register/u_frmVarnok.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "desktop/screenfit.h"
#include "data/datasetmodel.h"
#include "grid/gridlayout.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/filterheader.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
#include "register/countline.h"
#include "register/documents.h"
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
#include <QKeyEvent>
#include <QTabWidget>
#include <QWindow>
#include <QDir>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <QJsonObject>
#include <QLayout>

TfrmVarnok *frmVarnok = nullptr;

namespace {
// Positions as designed for a 1188 x 722 client area.
constexpr int designWidth = 1188;
constexpr int designHeight = 722;
constexpr int gridGap = 6; // the splitters' handles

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
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(designWidth, designHeight);

    data = new WarrantyDataSets(dmCon->conQel, this);

    Label1 = new QLabel(QStringLiteral("Garantii"), this);
    QFont title(QStringLiteral("Segoe UI"), 12);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setStyleSheet(QStringLiteral("color: maroon;"));
    Label1->move(8, 8);
    Label1->adjustSize();

    ButtonCauta = button(QStringLiteral("Cauta"), 104, 6, 75, 25, this);
    Button3 = button(QStringLiteral("Export Excel"), 239, 6, 89, 25, this);
    LabelUltimFisier = label(QStringLiteral("Ultimul fisier:"), 334, 13, this);
    LabelPathSaveFile = label(QString(), 412, 13, this);
    QFont underlined = LabelPathSaveFile->font();
    underlined.setUnderline(true);
    LabelPathSaveFile->setFont(underlined);
    LabelPathSaveFile->setCursor(Qt::PointingHandCursor);
    LabelPathSaveFile->installEventFilter(this);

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
    checkKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(checkKey, &QAction::triggered, this, [this] {
        EditVerificaArticol->setFocus(Qt::ShortcutFocusReason);
        EditVerificaArticol->selectAll();
    });
    addAction(checkKey);
    ButtonTipareste = new QPushButton(QStringLiteral("Tipareste"), this);
    ButtonTipareste->setObjectName(QStringLiteral("ButtonTipareste"));
    auto *printMenu = new QMenu(ButtonTipareste);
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
    printList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    printList->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(printList);
    unitCheck = new UnitCheckDialog(this);
    connect(unitCheck, &UnitCheckDialog::showWarranty, this,
            [this](const QString &articol) { guarded([&] { showWarranty(articol); }); });
    // Back to the field, ready for the next scan.
    connect(unitCheck, &QDialog::rejected, this, [this] {
        activateWindow();
        EditVerificaArticol->setFocus();
        EditVerificaArticol->selectAll();
    });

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
    cxGrid1->setEllipsisEditor(QStringLiteral("articol"), [this] {
        cxGrid1DBTableView1articolPropertiesButtonClick();
    });
    // The counts ride on the navigator's bar: no height taken from the rows.
    countLine = new CountLine(cxGrid1);
    cxGrid1->navigator()->addTrailingWidget(countLine);
    // A dealer's warranty shows its lock before any change is tried.
    cxGrid1->rowIndicator()->setLockedRows(
        [this](const QModelIndex &index) {
            const DataSet *w = data->dsEGarantii;
            const int r = cxGrid1->presentationModel()->sourceRow(index);
            return r >= 0 && w->isActive() && r < w->rowCount()
                   && w->value(r, w->fieldIndex(QStringLiteral("este_dealer"))).toBool();
        },
        QStringLiteral("Garantie adaugata de dealer: nu se poate modifica sau sterge aici, "
                       "nici documentele ei."));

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
        auto *saveAs = new QAction(QStringLiteral("Salveaza ca…"), g);
        saveAs->setObjectName(QStringLiteral("saveDocumentAs"));
        connect(saveAs, &QAction::triggered, this,
                [this, docs] { guarded([&] { saveDocumentAs(*docs, this); }); });
        g->addRowAction(saveAs);
    }

    // Files dropped from the file manager are attached like the cell button does.
    for (GridView *g : {cxGrid2, cxGrid4}) {
        g->setAcceptDrops(true);
        g->installEventFilter(this);
        g->view()->viewport()->setAcceptDrops(true);
        g->view()->viewport()->installEventFilter(this);
    }

    auto click = [this](QPushButton *b, void (TfrmVarnok::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(ButtonCauta, &TfrmVarnok::ButtonCautaClick);
    click(Button1, &TfrmVarnok::Button1Click);
    click(Button2, &TfrmVarnok::Button2Click);
    click(Button3, &TfrmVarnok::Button3Click);

    buildLayout();
    FormCreate();
}

void TfrmVarnok::FormCreate()
{
    LabelPathSaveFile->clear();
}

void TfrmVarnok::buildLayout()
{
    // The designed places, kept at the design size: the buttons and labels
    // above each grid where they were drawn, the grids one under the other
    // with splitters between them (the handles fill the designed gaps).
    auto *top = new QWidget(this);
    m_top = top;
    top->setFixedHeight(37);
    top->installEventFilter(this);
    auto place = [](QWidget *w, QWidget *in, QPoint at) {
        w->setParent(in);
        w->move(at);
    };
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(ButtonCauta),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(LabelUltimFisier),
                       static_cast<QWidget *>(LabelPathSaveFile)})
        place(w, top, w->pos());
    // The unit check at the bar's right end; the path beside "Ultimul
    // fisier:" gets what room is left.
    auto *bar = new QHBoxLayout(top);
    bar->setContentsMargins(0, 6, 12, 6);
    bar->addStretch(1);
    bar->addWidget(ButtonTipareste);
    bar->addSpacing(8);
    bar->addWidget(EditVerificaArticol);
    // They also sit beside the tabs, where a layout would size them anew.
    Button1->setFixedSize(Button1->size());
    Button2->setFixedSize(Button2->size());

    splitterGrids = new QSplitter(Qt::Vertical, this);
    splitterGrids->setObjectName(QStringLiteral("splitterGrids"));
    splitterGrids->setChildrenCollapsible(false);
    splitterGrids->setHandleWidth(gridGap);
    auto pane = [this, &place](int i, GridView *g, int headerHeight,
                               const QList<QPair<QWidget *, QPoint>> &above) {
        auto *p = new QWidget(this);
        auto *v = new QVBoxLayout(p);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        if (headerHeight > 0) {
            auto *h = new QWidget(p);
            h->setFixedHeight(headerHeight);
            for (const auto &[w, at] : above)
                place(w, h, at);
            v->addWidget(h);
            m_heads[i] = h;
        }
        v->addWidget(g, 1);
        m_panes[i] = p;
    };
    pane(0, cxGrid1, 0, {});
    pane(1, cxGrid2, 24, {{Label2, QPoint(0, 7)}, {Button1, QPoint(167, 0)}});
    pane(2, cxGrid3, 18, {{Label3, QPoint(0, 3)}});
    pane(3, cxGrid4, 24, {{Label4, QPoint(0, 7)}, {Button2, QPoint(167, 0)}});
    // On a small screen every grid still shows a row: nothing of a grid
    // asks for more height than its headers, one row and a scroll bar.
    const int row = gridRowHeight();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (GridView *g : {cxGrid1, cxGrid2, cxGrid3, cxGrid4})
        g->view()->setMinimumHeight(g->header()->sizeHint().height() + row + scrollBar);
    splitterGrids->addWidget(m_panes[0]);

    tabDetails = new QTabWidget(this);
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    tabDetails->hide();
    m_tabButtons = new QWidget(tabDetails);
    auto *buttons = new QHBoxLayout(m_tabButtons);
    buttons->setContentsMargins(0, 0, 0, 2);
    tabDetails->setCornerWidget(m_tabButtons, Qt::TopRightCorner);
    connect(tabDetails, &QTabWidget::currentChanged, this, [this] { updateTabs(); });
    // The tabs carry their lists' row counts, shown or not.
    for (GridView *g : {cxGrid2, cxGrid3, cxGrid4}) {
        PresentationModel *m = g->presentationModel();
        connect(m, &QAbstractItemModel::modelReset, this, &TfrmVarnok::updateTabs);
        connect(m, &QAbstractItemModel::layoutChanged, this, &TfrmVarnok::updateTabs);
        connect(m, &QAbstractItemModel::rowsInserted, this, &TfrmVarnok::updateTabs);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &TfrmVarnok::updateTabs);
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(top);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 12, 8);
    body->addWidget(splitterGrids, 1);
    outer->addLayout(body, 1);
    arrangeGrids(false);

    // Alt+1 to Alt+4 go to a grid, also one on a tab behind; Ctrl+Shift+Up
    // and Ctrl+Shift+Down move the separator next to the grid in use.
    const QList<GridView *> all{cxGrid1, cxGrid2, cxGrid3, cxGrid4};
    for (int i = 0; i < 4; ++i) {
        auto *go = new QAction(this);
        go->setObjectName(QStringLiteral("showGrid%1").arg(i + 1));
        go->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)));
        connect(go, &QAction::triggered, this, [this, g = all[i]] { showGrid(g); });
        addAction(go);
    }
    for (auto [key, rows] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}}) {
        auto *move = new QAction(this);
        move->setObjectName(rows < 0 ? QStringLiteral("splitterUp") : QStringLiteral("splitterDown"));
        move->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key));
        connect(move, &QAction::triggered, this, [this, rows = rows] { moveSplitter(rows); });
        addAction(move);
    }

    // With the details as tabs, Ctrl+Tab still goes through the four grids
    // in order, bringing the next one's tab forward; past them (and in the
    // stack) the grids' own keys decide.
    for (bool forward : {true, false}) {
        auto *next = new QAction(this);
        next->setObjectName(forward ? QStringLiteral("nextGrid") : QStringLiteral("previousGrid"));
        if (forward)
            next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
        else
            next->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
        next->setEnabled(false); // while stacked
        connect(next, &QAction::triggered, this, [this, forward, all, next] {
            QWidget *focus = QApplication::focusWidget();
            int at = -1;
            for (int i = 0; i < 4; ++i)
                if (focus && all[i]->isAncestorOf(focus))
                    at = i;
            const int to = at + (forward ? 1 : -1);
            if (at >= 0 && to >= 0 && to < 4) {
                showGrid(all[to]);
            } else if (focus) {
                // Handed on as typed, past this shortcut.
                QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                              forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
                next->setEnabled(false);
                QCoreApplication::sendEvent(focus, &key);
                next->setEnabled(m_tabbed);
            }
        });
        addAction(next);
    }

    // The keyboard's way through the window: "Cauta", then the grids (Tab
    // stays inside a grid, Ctrl+Tab goes on to the next), then the other
    // buttons, and round to "Cauta" again.
    QWidget *last = nullptr;
    for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus && w != Button3 && w != Button1 && w != Button2
            && w != ButtonTipareste && w != EditVerificaArticol)
            last = w;
    // The top bar's additions beside "Export Excel" (Ctrl+K reaches the field).
    for (QWidget *b : {static_cast<QWidget *>(Button3), static_cast<QWidget *>(ButtonTipareste),
                       static_cast<QWidget *>(EditVerificaArticol), static_cast<QWidget *>(Button1),
                       static_cast<QWidget *>(Button2)}) {
        setTabOrder(last, b);
        last = b;
    }
}

void TfrmVarnok::arrangeGrids(bool tabbed)
{
    if (tabbed == m_tabbed && splitterGrids->count() > 1)
        return;
    if (splitterGrids->count() > 1)
        m_splits[m_tabbed] = splitterGrids->saveState();
    m_tabbed = tabbed;
    // Moving panes about must not leave the keyboard nowhere.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && isAncestorOf(focus);
    if (tabbed) {
        for (int i = 1; i < 4; ++i) {
            m_heads[i]->hide(); // the tab names the list
            tabDetails->addTab(m_panes[i], QString());
        }
        m_tabButtons->layout()->addWidget(Button1);
        m_tabButtons->layout()->addWidget(Button2);
        splitterGrids->addWidget(tabDetails);
        tabDetails->show();
    } else {
        tabDetails->hide();
        tabDetails->setParent(this);
        while (tabDetails->count() > 0)
            tabDetails->removeTab(0);
        Button1->setParent(m_heads[1]);
        Button1->move(167, 0);
        Button2->setParent(m_heads[3]);
        Button2->move(167, 0);
        for (int i = 1; i < 4; ++i) {
            splitterGrids->addWidget(m_panes[i]);
            m_heads[i]->show();
            m_panes[i]->show();
        }
        Button1->show();
        Button2->show();
    }
    // A taller window gives its height to the warranties.
    for (int i = 0; i < splitterGrids->count(); ++i) {
        splitterGrids->setStretchFactor(i, i == 0 ? 1 : 0);
        if (i > 0)
            splitterGrids->handle(i)->setToolTip(
                QStringLiteral("Trageti pentru a schimba inaltimea listelor; de la tastatura: "
                               "Ctrl+Shift+Sus si Ctrl+Shift+Jos, in lista in care lucrati"));
    }
    for (const char *name : {"nextGrid", "previousGrid"})
        if (auto *a = findChild<QAction *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            a->setEnabled(tabbed);
    updateTabs();
    if (m_splits[tabbed].isEmpty() || !splitterGrids->restoreState(m_splits[tabbed]))
        splitGrids();
    if (hadFocus && !focus->isVisible())
        cxGrid1->view()->setFocus();
}

void TfrmVarnok::updateTabs()
{
    if (!m_tabbed)
        return;
    const QList<std::tuple<GridView *, QLabel *, int>> tabs{
        {cxGrid2, Label2, 2}, {cxGrid3, Label3, 3}, {cxGrid4, Label4, 4}};
    for (int i = 0; i < 3; ++i) {
        const auto &[g, caption, key] = tabs[i];
        const int rows = g->presentationModel()->presentedRowCount();
        tabDetails->setTabText(i, QStringLiteral("%1 (%2)").arg(caption->text()).arg(rows));
        tabDetails->setTabToolTip(i, QStringLiteral("Alt+%1 arata lista si o face activa").arg(key));
    }
    QWidget *current = tabDetails->currentWidget();
    Button1->setVisible(current == m_panes[1]);
    Button2->setVisible(current == m_panes[3]);
    // The tabs make room for the button now shown beside them.
    m_tabButtons->adjustSize();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(tabDetails, &relayout);
}

void TfrmVarnok::showGrid(GridView *grid)
{
    for (int i = 1; i < 4 && m_tabbed; ++i)
        if (m_panes[i]->isAncestorOf(grid))
            tabDetails->setCurrentWidget(m_panes[i]);
    grid->view()->setFocus(Qt::ShortcutFocusReason);
}

void TfrmVarnok::moveSplitter(int rows)
{
    const int n = splitterGrids->count();
    if (n < 2)
        return;
    // The pane with the keyboard; the warranties when it is elsewhere.
    QWidget *focus = QApplication::focusWidget();
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (focus && splitterGrids->widget(i)->isAncestorOf(focus))
            at = i;
    const int upper = at < n - 1 ? at : at - 1; // the separator below it, or above the last
    QList<int> sizes = splitterGrids->sizes();
    auto least = [this](int i) {
        QWidget *w = splitterGrids->widget(i);
        return qMax(w->minimumHeight(), w->minimumSizeHint().height());
    };
    const int step = qBound(least(upper) - sizes[upper], rows * gridRowHeight(),
                            sizes[upper + 1] - least(upper + 1));
    if (step == 0)
        return;
    sizes[upper] += step;
    sizes[upper + 1] -= step;
    splitterGrids->setSizes(sizes);
}

int TfrmVarnok::gridRowHeight() const
{
    const int h = cxGrid1->view()->sizeHintForRow(0);
    return h > 0 ? h : qMax(cxGrid1->view()->fontMetrics().height() + 6, 20);
}

int TfrmVarnok::paneLeast(int pane) const
{
    // From the layouts' least sizes, whichever arrangement the pane is in:
    // the grid's parts with one row, and the labels above it when stacked.
    QWidget *w = splitterGrids->widget(pane);
    return qMax(w->minimumHeight(), w->minimumSizeHint().height());
}

bool TfrmVarnok::stackFits() const
{
    const QScreen *s = screen();
    if (!s)
        return true;
    const int room = s->availableGeometry().height() - windowFrame(this).height();
    if (room >= designHeight)
        return true;
    // The stack at its least: every detail with its labels and one row,
    // and the rest of the window's height to the warranties.
    int details = 0;
    const QList<std::pair<GridView *, int>> stacked{{cxGrid2, 24}, {cxGrid3, 18}, {cxGrid4, 24}};
    for (const auto &[g, labels] : stacked)
        details += labels + g->minimumSizeHint().height();
    const int outside = 37 + 8 + 3 * splitterGrids->handleWidth();
    const int warranties = room - outside - details;
    return warranties >= cxGrid1->minimumSizeHint().height() + 7 * gridRowHeight();
}

void TfrmVarnok::chooseArrangement()
{
    arrangeGrids(!stackFits());
}

void TfrmVarnok::followScreen()
{
    // Decided again when the window goes to another screen or the room
    // of its screen changes (a task bar moved, another resolution).
    QWindow *w = windowHandle();
    if (!w)
        return;
    if (!m_screenRoom) {
        connect(w, &QWindow::screenChanged, this, [this] {
            disconnect(m_screenRoom);
            m_screenRoom = {};
            followScreen();
        });
    }
    if (QScreen *s = w->screen(); s && !m_screenRoom)
        m_screenRoom = connect(s, &QScreen::availableGeometryChanged, this, [this] {
            chooseArrangement();
            keepOnScreen(this);
        });
    chooseArrangement();
}

void TfrmVarnok::splitGrids()
{
    if (layout())
        layout()->activate();
    const int n = splitterGrids->count();
    const int total = splitterGrids->height() - (n - 1) * splitterGrids->handleWidth();
    if (!m_tabbed) {
        const QList<int> designed{276, 154, 111, 118};
        int designedSum = 0;
        for (int d : designed)
            designedSum += d;
        if (total >= designedSum) {
            splitterGrids->setSizes({designed[0] + total - designedSum, designed[1], designed[2], designed[3]});
            return;
        }
    }
    // Less room than designed: the warranties keep about ten rows while the
    // details keep at least two each; below that all shrink alike, each
    // grid still showing a row.
    const int row = gridRowHeight();
    QList<int> least, wanted;
    for (int i = 0; i < n; ++i) {
        least << paneLeast(i);
        wanted << least[i] + (i == 0 ? 9 : 1) * row;
    }
    QList<int> sizes = least;
    int left = total;
    for (int s : least)
        left -= s;
    // What is left goes first to the warranties' ten rows, then to the
    // details' second rows, then to the warranties again.
    auto give = [&](int i, int upTo) {
        const int extra = qBound(0, upTo - sizes[i], qMax(0, left));
        sizes[i] += extra;
        left -= extra;
    };
    give(0, wanted[0]);
    for (int i = 1; i < n; ++i)
        give(i, wanted[i]);
    sizes[0] += qMax(0, left);
    splitterGrids->setSizes(sizes);
}

void TfrmVarnok::fitToScreen()
{
    if (layout())
        layout()->activate(); // the least size the grids need now
    fitWindowToScreen(this, QSize(designWidth, designHeight));
}

void TfrmVarnok::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        followScreen();
        guarded([this] { FormShow(); });
    }
}

void TfrmVarnok::restoreLayouts()
{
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
    const QScreen *on = kept.isEmpty() ? nullptr : QGuiApplication::screenAt(kept.center());
    layout()->activate(); // the least size the grids need now
    if (on && on->availableGeometry().contains(kept) && kept.width() >= minimumWidth()
        && kept.height() >= minimumHeight())
        setGeometry(kept);
    else
        fitToScreen();
    // The separators as left in each arrangement; this screen's one applies.
    chooseArrangement();
    for (bool tabbed : {false, true})
        m_splits[tabbed] = QByteArray::fromBase64(
            window.value(tabbed ? QStringLiteral("splitterTabs") : QStringLiteral("splitter"))
                .toString()
                .toLatin1());
    const int tab = window.value(QStringLiteral("tab")).toInt();
    if (m_tabbed && tab >= 0 && tab < tabDetails->count())
        tabDetails->setCurrentIndex(tab);
    if (m_splits[m_tabbed].isEmpty() || !splitterGrids->restoreState(m_splits[m_tabbed]))
        splitGrids();
}

void TfrmVarnok::saveLayouts()
{
    if (m_layoutUser.isEmpty())
        return;
    const QRect at = geometry();
    m_splits[m_tabbed] = splitterGrids->saveState();
    const QJsonObject window{
        {QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()},
        {QStringLiteral("width"), at.width()}, {QStringLiteral("height"), at.height()},
        {QStringLiteral("splitter"), QString::fromLatin1(m_splits[false].toBase64())},
        {QStringLiteral("splitterTabs"), QString::fromLatin1(m_splits[true].toBase64())},
        {QStringLiteral("tab"), tabDetails->currentIndex()}};
    guarded([&] {
        saveGridLayouts({cxGrid1, cxGrid2, cxGrid3, cxGrid4}, m_layoutUser, {{objectName(), window}});
    });
}

void TfrmVarnok::FormShow()
{
    restoreLayouts();
    // The purpose list is rebuilt from the database at every showing.
    DataSet *scop = data->dsScopAchizitie;
    scop->open();
    QStringList items;
    const int column = scop->fieldIndex(QStringLiteral("scop_achizitie"));
    for (int r = 0; r < scop->rowCount(); ++r)
        items << scop->value(r, column).toString();
    cxGrid1->setComboEditor(QStringLiteral("scop_achizitie"), items, 8);
    scop->close();
}

void TfrmVarnok::ButtonCautaClick()
{
    commitEditors();
    // One window for the four lists: "Anuleaza" stops them all, and a list
    // not read keeps its rows.
    Wait wait(QStringLiteral("Se citesc garantiile\u2026"));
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
    if (!data->dsEGarantii->isActive())
        return true;
    return guarded([this] { data->dsEGarantii->settleEdits(); });
}

void TfrmVarnok::closeEvent(QCloseEvent *event)
{
    // What was typed is saved before the window goes; a failed save keeps
    // the window open with the row still in edit.
    if (saveEdits()) {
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
    if (!w->isActive())
        throw Error(QStringLiteral("Apasati butonul \"Cauta\""));
    if (frmArticoleCuGarantieZQ->exec() != QDialog::Accepted || !frmArticoleCuGarantieZQ->hasChoice())
        return;
    const QString articol = frmArticoleCuGarantieZQ->chosenArticol();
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
    openDocument(*data->dsEGarantiiDoc, this);
}

void TfrmVarnok::Button2Click()
{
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
    const QString written = exportGrid(*cxGrid1, chosen);
    LabelPathSaveFile->setText(written);
    LabelPathSaveFile->setToolTip(written);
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
    const int room = ButtonTipareste->geometry().left() - 8 - LabelPathSaveFile->x();
    LabelPathSaveFile->setMaximumWidth(qMax(0, room));
    LabelPathSaveFile->adjustSize();
}

void TfrmVarnok::EditVerificaArticolEnter()
{
    const QString articol = EditVerificaArticol->text().trimmed();
    if (articol.isEmpty())
        return;
    EditVerificaArticol->selectAll(); // the next scan replaces it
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
    QString name = w->isActive() && w->currentRow() >= 0 ? w->value(QStringLiteral("articol")).toString()
                                                         : QString();
    // The unit's code names the file; what a file name cannot hold is left out.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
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
    const int column = w->fieldIndex(QStringLiteral("articol"));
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
    if (cxGrid1->presentationModel()->ordinalOf(w->bookmarks().rowOf(row)) < 0)
        clearGridFilters(*cxGrid1);
    // An edit elsewhere is settled first; a row that cannot be left stays.
    if (w->bookmarks().rowOf(row) != w->currentRow()) {
        w->settleEdits();
        if (cxGrid1->presentationModel()->ordinalOf(w->bookmarks().rowOf(row)) < 0)
            clearGridFilters(*cxGrid1);
        w->bookmarks().moveTo(row);
    }
    activateWindow(); // from the answer's window
    showGrid(cxGrid1);
}

bool TfrmVarnok::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_top && event->type() == QEvent::Resize) {
        if (m_top->layout())
            m_top->layout()->activate();
        fitTopBar();
        return false;
    }
    if (watched == LabelPathSaveFile && event->type() == QEvent::MouseButtonRelease) {
        guarded([this] { LabelPathSaveFileClick(); });
        return true;
    }
    const bool warrantyDocs = watched == cxGrid2 || watched == cxGrid2->view()->viewport();
    const bool extensionDocs = watched == cxGrid4 || watched == cxGrid4->view()->viewport();
    if (!warrantyDocs && !extensionDocs)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto *drag = static_cast<QDropEvent *>(event);
        const auto urls = drag->mimeData()->urls();
        if (urls.size() == 1 && urls.first().isLocalFile()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = drop->mimeData()->urls().value(0).toLocalFile();
        drop->acceptProposedAction();
        guarded([&] {
            if (warrantyDocs)
                attachFile(*data->dsEGarantiiDoc, path); // the dealer protection runs here
            else
                attachExtensionFile(*data, path);
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
