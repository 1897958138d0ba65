#include "register/u_frmVarnok.h"

#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "data/datasetmodel.h"
#include "grid/gridlayout.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/filterheader.h"
#include "register/documents.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/warrantydatasets.h"
#include "signin/u_dmCon.h"
#include "xlsx/gridexport.h"

#include <QAction>
#include <QDir>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QLabel>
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
    top->setFixedHeight(37);
    auto place = [](QWidget *w, QWidget *in, QPoint at) {
        w->setParent(in);
        w->move(at);
    };
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(ButtonCauta),
                       static_cast<QWidget *>(Button3), static_cast<QWidget *>(LabelUltimFisier),
                       static_cast<QWidget *>(LabelPathSaveFile)})
        place(w, top, w->pos());

    splitterGrids = new QSplitter(Qt::Vertical, this);
    splitterGrids->setObjectName(QStringLiteral("splitterGrids"));
    splitterGrids->setChildrenCollapsible(false);
    splitterGrids->setHandleWidth(gridGap);
    auto pane = [this, &place](GridView *g, int headerHeight,
                               const QList<QPair<QWidget *, QPoint>> &above) {
        auto *p = new QWidget(splitterGrids);
        auto *v = new QVBoxLayout(p);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        if (headerHeight > 0) {
            auto *h = new QWidget(p);
            h->setFixedHeight(headerHeight);
            for (const auto &[w, at] : above)
                place(w, h, at);
            v->addWidget(h);
        }
        v->addWidget(g, 1);
        splitterGrids->addWidget(p);
        return p;
    };
    pane(cxGrid1, 0, {});
    pane(cxGrid2, 24, {{Label2, QPoint(0, 7)}, {Button1, QPoint(167, 0)}});
    pane(cxGrid3, 18, {{Label3, QPoint(0, 3)}});
    pane(cxGrid4, 24, {{Label4, QPoint(0, 7)}, {Button2, QPoint(167, 0)}});
    // On a small screen every grid still shows a row: nothing of a grid
    // asks for more height than its headers, one row and a scroll bar.
    const int row = gridRowHeight();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (GridView *g : {cxGrid1, cxGrid2, cxGrid3, cxGrid4})
        g->view()->setMinimumHeight(g->header()->sizeHint().height() + row + scrollBar);
    cxGrid1->groupByBox()->setMinimumHeight(fontMetrics().height() + 10);
    // A taller window gives its height to the warranties.
    splitterGrids->setStretchFactor(0, 1);
    for (int i = 1; i < 4; ++i)
        splitterGrids->setStretchFactor(i, 0);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(top);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 12, 8);
    body->addWidget(splitterGrids, 1);
    outer->addLayout(body, 1);
    splitGrids();

    // The keyboard's way through the window: "Cauta", then the grids (Tab
    // stays inside a grid, Ctrl+Tab goes on to the next), then the other
    // buttons, and round to "Cauta" again.
    QWidget *last = nullptr;
    for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (w->focusPolicy() != Qt::NoFocus && w != Button3 && w != Button1 && w != Button2)
            last = w;
    for (QWidget *b : {static_cast<QWidget *>(Button3), static_cast<QWidget *>(Button1),
                       static_cast<QWidget *>(Button2)}) {
        setTabOrder(last, b);
        last = b;
    }
}

int TfrmVarnok::gridChrome(GridView *g) const
{
    // Everything of a grid but its rows: group-by box, headers with the
    // filter row, navigator, a horizontal scroll bar and the frame.
    return g->height() - g->view()->viewport()->height()
           + (g->view()->horizontalScrollBar()->isVisible()
                  ? 0
                  : style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

int TfrmVarnok::gridRowHeight() const
{
    const int h = cxGrid1->view()->sizeHintForRow(0);
    return h > 0 ? h : qMax(cxGrid1->view()->fontMetrics().height() + 6, 20);
}

void TfrmVarnok::splitGrids()
{
    if (layout())
        layout()->activate();
    const QList<int> designed{276, 154, 111, 118};
    const int total = splitterGrids->height() - 3 * splitterGrids->handleWidth();
    int designedSum = 0;
    for (int d : designed)
        designedSum += d;
    if (total >= designedSum) {
        splitterGrids->setSizes({designed[0] + total - designedSum, designed[1], designed[2], designed[3]});
        return;
    }
    // Less room than designed: the warranties keep about ten rows while the
    // details keep at least two each; below that all shrink alike, each
    // grid still showing a row.
    const int row = gridRowHeight();
    QList<int> least, wanted;
    const QList<GridView *> grids{cxGrid1, cxGrid2, cxGrid3, cxGrid4};
    for (int i = 0; i < 4; ++i) {
        QWidget *pane = splitterGrids->widget(i);
        const int overhead = pane->height() - grids[i]->height() + gridChrome(grids[i]);
        least << overhead + row;
        wanted << qMin(designed[i], overhead + (i == 0 ? 10 : 2) * row);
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
    for (int i = 1; i < 4; ++i)
        give(i, wanted[i]);
    sizes[0] += qMax(0, left);
    splitterGrids->setSizes(sizes);
}

void TfrmVarnok::fitToScreen()
{
    const QScreen *s = screen();
    if (!s)
        return;
    const QRect room = s->availableGeometry();
    if (layout())
        layout()->activate(); // the least size the grids need now
    // The frame's own size is known once the window has been shown.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize border = frame.isValid() && !frame.isEmpty() ? frame : QSize(16, 39);
    const QSize client = QSize(designWidth, designHeight).boundedTo(room.size() - border);
    resize(client);
    move(room.topLeft() + QPoint((room.width() - client.width() - border.width()) / 2,
                                 (room.height() - client.height() - border.height()) / 2));
}

void TfrmVarnok::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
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
    const QByteArray split =
        QByteArray::fromBase64(window.value(QStringLiteral("splitter")).toString().toLatin1());
    if (split.isEmpty() || !splitterGrids->restoreState(split))
        splitGrids();
}

void TfrmVarnok::saveLayouts()
{
    if (m_layoutUser.isEmpty())
        return;
    const QRect at = geometry();
    const QJsonObject window{
        {QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()},
        {QStringLiteral("width"), at.width()}, {QStringLiteral("height"), at.height()},
        {QStringLiteral("splitter"), QString::fromLatin1(splitterGrids->saveState().toBase64())}};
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
    data->dsEGarantiiDoc->catchUp();
    openDocument(*data->dsEGarantiiDoc, this);
}

void TfrmVarnok::Button2Click()
{
    data->dsEGarantiiExtDoc->catchUp();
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
    LabelPathSaveFile->adjustSize();
    Desktop::instance().openPath(written);
}

void TfrmVarnok::LabelPathSaveFileClick()
{
    if (!LabelPathSaveFile->text().isEmpty())
        Desktop::instance().openPath(LabelPathSaveFile->text());
}

bool TfrmVarnok::eventFilter(QObject *watched, QEvent *event)
{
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
