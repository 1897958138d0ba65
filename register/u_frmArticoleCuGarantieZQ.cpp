/*
 * Builds a modal picker over a read-only query of invoiced units sold to non-dealer partners whose
 * articol has no row in e_garantii, newest documents first. The constructor creates the labels,
 * the data set and then the grid, because the grid binds to the data set and OK's enabling listens
 * to the data set's current row. Each showing the program makes itself opens or re-reads the
 * query. OK, Enter or a double click on the current row accepts. The caller then reads hasChoice
 * and chosenArticol, which both look at the data set's current row.
 */
#include "register/u_frmArticoleCuGarantieZQ.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"
#include "signin/u_dmCon.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

// Shared instance that TfrmVarnok execs from the articol cell's ellipsis button, so it must be set
// before that button is used.
TfrmArticoleCuGarantieZQ *frmArticoleCuGarantieZQ = nullptr;

namespace {
FieldDef column(const char *name, FieldKind kind, int size = 0)
{
    // The size counts only for text columns and stays 0 for the others; every column here gets the
    // same two trailing flags, false then true.
    return FieldDef{QString::fromLatin1(name), kind, size, false, true};
}
} // namespace

TfrmArticoleCuGarantieZQ::TfrmArticoleCuGarantieZQ(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmArticoleCuGarantieZQ"));
    setWindowTitle(QStringLiteral("frmArticoleCuGarantieZQ"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    resize(1088, 584);
    buildLabels();

    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setGeometry(360, 27, 75, 25);
    ButtonOK->setAutoDefault(false);
    // OK only accepts; the chosen articol is read afterwards from the data set's current row, not
    // copied when the button is clicked.
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

    buildDataSet();
    buildGrid();
    // OK chooses the row in sight; with none there is nothing to choose.
    ButtonOK->setEnabled(false);
    // A row of -1 means there is no current row, so OK greys out again, as when a filter leaves
    // nothing in sight.
    connect(dsArtCuGarantieZQ, &DataSet::currentRowChanged, ButtonOK,
            [this](int row) { ButtonOK->setEnabled(row >= 0); });

    // Enter and a double click on a row choose it, as OK does (Escape
    // closes the window as its close box does).
    connect(cxGrid1->view(), &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // activated can come from a row that is not the data set's current one. Mapping the view
        // index to its source row and comparing limits accept() to the row that chosenArticol will
        // read.
        if (hasChoice()
            && cxGrid1->presentationModel()->sourceRow(index) == dsArtCuGarantieZQ->currentRow())
            accept();
    });

    // The grid keeps its place at (8, 58) and grows with the window.
    auto *layout = new QVBoxLayout(this);
    // The 58-pixel top margin leaves room for the labels at y 8 and 35 and the OK button at y 27,
    // which are placed by hand and not managed by this layout.
    layout->setContentsMargins(8, 58, 8, 8);
    layout->addWidget(cxGrid1);
}

void TfrmArticoleCuGarantieZQ::buildLabels()
{
    Label1 = new QLabel(QStringLiteral("Articole cu garantie"), this);
    QFont title(QStringLiteral("Segoe UI"), 12);
    title.setBold(true);
    Label1->setFont(title);
    Label1->setStyleSheet(QStringLiteral("color: maroon;"));
    Label1->move(8, 8);
    Label1->adjustSize();

    Label2 = new QLabel(QStringLiteral("Articole cu garantie facturate catre parteneri non-dealeri"), this);
    QFont small(QStringLiteral("Segoe UI"));
    small.setPixelSize(13);
    Label2->setFont(small);
    Label2->move(8, 35);
    Label2->adjustSize();
}

void TfrmArticoleCuGarantieZQ::buildDataSet()
{
    // The left outer join with the "is null" test keeps only units whose articol has no warranty
    // yet.
    dsArtCuGarantieZQ = new DataSet(
        dmCon->conQel,
        QStringLiteral(
            "select view_unitati_facturate.* from view_unitati_facturate left outer join "
            "e_garantii on view_unitati_facturate.articol = e_garantii.articol where not "
            "este_dealer and e_garantii.articol is null and view_unitati_facturate.data_doc >= "
            "'01.01.2021' order by view_unitati_facturate.data_doc desc, "
            "view_unitati_facturate.tip_doc, view_unitati_facturate.nr_doc desc ;"),
        this);
    dsArtCuGarantieZQ->setObjectName(QStringLiteral("dsArtCuGarantieZQ"));
    dsArtCuGarantieZQ->setReadOnly(true);
    // Eleven fields are declared, but the grid shows eight of them, so scv, sum_cant and
    // este_dealer stay hidden.
    dsArtCuGarantieZQ->setFields({
        column("data_doc", FieldKind::Date), column("tip_doc", FieldKind::Text, 7),
        column("nr_doc", FieldKind::Text, 15), column("partener", FieldKind::Text, 100),
        column("scv", FieldKind::Integer), column("articol", FieldKind::Text, 200),
        column("cant", FieldKind::Float), column("sum_cant", FieldKind::Float),
        column("producator", FieldKind::Text, 100), column("grupa_articol", FieldKind::Text, 30),
        column("este_dealer", FieldKind::Boolean),
    });
}

void TfrmArticoleCuGarantieZQ::buildGrid()
{
    cxGrid1 = new GridView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    cxGrid1->setStyleSheetData(&dmCon->GridTableViewStyleSheetDevExpress);
    cxGrid1->setFilterRowVisible(true);
    cxGrid1->setGroupByBoxVisible(true);
    cxGrid1->setPositionPanelVisible(false);
    // The widths and the visible list below name fields of this data set.
    cxGrid1->setDataSet(dsArtCuGarantieZQ);
    const QList<QPair<const char *, int>> shown = {
        {"data_doc", 77}, {"tip_doc", 66}, {"nr_doc", 100}, {"partener", 219},
        {"articol", 337}, {"cant", 50}, {"producator", 100}, {"grupa_articol", 88}};
    QStringList names;
    for (const auto &[name, width] : shown) {
        names << QString::fromLatin1(name);
        cxGrid1->setColumnWidth(QString::fromLatin1(name), width);
    }
    cxGrid1->setVisibleColumns(names);
}

void TfrmArticoleCuGarantieZQ::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Not when the desktop merely restores the window.
    if (!event->spontaneous()) {
        // A failing query goes through guarded, like the other handlers' errors, and does not
        // escape the show event.
        guarded([this] { FormShow(); });
        cxGrid1->view()->setFocus(); // the keys choose among the rows
    }
}

// The first showing opens the query; every later showing refreshes it.
void TfrmArticoleCuGarantieZQ::FormShow()
{
    // Re-read at every showing: units registered since then drop out.
    if (dsArtCuGarantieZQ->isActive())
        dsArtCuGarantieZQ->refresh();
    else
        dsArtCuGarantieZQ->open();
}

bool TfrmArticoleCuGarantieZQ::hasChoice() const
{
    // A closed data set, or an open one with no current row (-1), gives no choice.
    return dsArtCuGarantieZQ->isActive() && dsArtCuGarantieZQ->currentRow() >= 0;
}

QString TfrmArticoleCuGarantieZQ::chosenArticol() const
{
    // Reads the current row only; the register checks hasChoice after exec before calling this.
    return dsArtCuGarantieZQ->value(QStringLiteral("articol")).toString();
}
