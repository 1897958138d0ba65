/*
 * Assembles the data grid from its part objects and connects them to the data set, the
 * presentation model and the tree view. The constructor creates the view, header and models first,
 * wires the model signals in connectParts, and then builds the parts that take other parts as
 * arguments, in dependency order. setDataSet swaps the source model: it detaches the old data set,
 * wraps the new one in a DataSetModel, installs the row callback that RowSync answers, and
 * reapplies delegates, column layout and grouping. Most setters pass straight to the part that
 * owns the behaviour.
 */
#include "grid/gridview.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/cellediting.h"
#include "grid/columnmenu.h"
#include "grid/filtercontrol.h"
#include "grid/filterheader.h"
#include "grid/findcontroller.h"
#include "grid/gridkeys.h"
#include "grid/gridtreeview.h"
#include "grid/gridarrangement.h"
#include "grid/grouping.h"
#include "grid/groupbybox.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/recordactions.h"
#include "grid/rowindicator.h"
#include "grid/rowselection.h"
#include "grid/rowsync.h"
#include "grid/stylesheet.h"
#include "grid/stylesheets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

GridView::GridView(QWidget *parent) : QWidget(parent)
{
    m_presentation = new PresentationModel(this);
    m_view = new GridTreeView(this);
    m_header = new FilterHeader(m_view);
    // The header is replaced before the model is set, so setModel hands the model to this header.
    m_view->setHeader(m_header);
    m_view->setModel(m_presentation);
    m_view->setSortingEnabled(true);
    m_view->setRootIsDecorated(false);
    m_view->setFrameShape(QFrame::NoFrame);
    // Dragging columns to group stays off until the group-by box is shown.
    m_header->setGroupDragEnabled(false, this);
    m_layout = new ColumnLayout(m_header, m_presentation, this);
    m_groupBox = new GroupByBox(this, this);
    m_groupBox->hide();
    m_navigator = new Navigator(this);
    m_navigator->setPositionVisible(false);
    m_indicator = new RowIndicator(m_view, this);
    m_editing = new CellEditing(this, m_view, m_presentation);
    m_records = new RecordActions(this);
    // RowSync takes the cell editing object, so CellEditing must already exist.
    m_sync = new RowSync(this, m_presentation, m_editing);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_groupBox);
    auto *rows = new QHBoxLayout;
    rows->setSpacing(0);
    rows->addWidget(m_indicator);
    rows->addWidget(m_view, 1);
    layout->addLayout(rows, 1);
    layout->addWidget(m_navigator);

    // The lambdas connected here read m_grouping when they run, not when they are connected, so
    // they use the Grouping made below.
    connectParts();
    m_find = new FindController(this, m_presentation);
    m_filters = new FilterControl(this, m_header, m_presentation);
    // Grouping and ColumnMenu take FilterControl, and GridArrangement takes Grouping and
    // FindController, which fixes this order.
    m_grouping = new Grouping(this, m_view, m_presentation, m_layout, m_filters);
    m_arrangement = new GridArrangement(m_layout, m_grouping, m_find, this);
    m_columnMenu = new ColumnMenu(this, m_header, m_presentation, m_layout, m_filters);
    m_selection = new RowSelection(this, m_view, m_presentation);
    // The pointer is not kept; nothing in the view calls the key handler afterwards.
    new GridKeys(this, m_view, m_filters, m_columnMenu);
    // Sets the navigator once for the empty grid before any data set arrives.
    m_records->updateNavigator();
}

void GridView::connectParts()
{
    // The view sorts the model itself; a new order never hides a row, but
    // the grid shows the current row again.
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this] {
        // The data set step runs only when there is one; the shown row is synced either way.
        if (m_dataSet)
            guarded([&] { m_dataSet->navigation().keepCurrentShown(); });
        m_sync->showDataSetRow();
    });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_header,
            &FilterHeader::adjustEditors);
    // A cancelled sort keeps the order before it, and so does the indicator.
    connect(m_presentation, &PresentationModel::sortCancelled, this, [this] {
        // Blocking the header keeps the restored indicator from emitting sortIndicatorChanged and
        // running the sort handler above again.
        const QSignalBlocker blocker(m_header);
        m_header->setSortIndicator(m_presentation->settings().sortColumn, m_presentation->settings().sortOrder);
        m_header->viewport()->update();
    }, Qt::QueuedConnection);
    // The groups that are open are noted before a reset and reopened after it, so a reset does not
    // collapse them.
    connect(m_presentation, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_grouping->expansion().remember(); });
    connect(m_presentation, &QAbstractItemModel::modelReset, this, [this] {
        m_grouping->expansion().restore();
        m_sync->showDataSetRow();
    });
    connect(m_presentation, &QAbstractItemModel::rowsInserted, m_sync, &RowSync::showDataSetRow);
    connect(m_presentation, &QAbstractItemModel::rowsRemoved, m_records,
            &RecordActions::updateNavigator);
    // Group rows show their text across the row.
    m_view->beforePaint = [this] { m_grouping->expansion().spanRowsInSight(); };
    // Application-wide focus moves; the destructor disconnects this first.
    connect(qApp, &QApplication::focusChanged, this, &GridView::focusChanged);
    connect(m_navigator, &Navigator::leaveRequested, this, [this] { m_view->setFocus(); });
}

GridView::~GridView()
{
    // A window closing as it is destroyed moves the focus once more, and
    // the view's editors losing the focus on the way out are not edits.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_dataSet)
        m_dataSet->navigation().setShownRow({});
    // The view goes first, so that no editor commits into a model being
    // destroyed.
    delete std::exchange(m_view, nullptr);
}

QTreeView *GridView::view() const
{
    return m_view;
}

int GridView::columnIndex(const QString &name) const
{
    // -1 for no data set or an unknown field; callers pass it on unchanged.
    return m_dataSet ? m_dataSet->fields().indexOf(name) : -1;
}

void GridView::setDataSet(DataSet *dataSet)
{
    if (m_dataSet) {
        disconnect(m_dataSet, nullptr, this, nullptr);
        // Drops the callback into this grid's RowSync before the data set is replaced.
        m_dataSet->navigation().setShownRow({});
    }
    // Any open editor is closed unwritten before its model goes away.
    closeEditor();
    // The old model is deleted only after the presentation model has switched to the new one.
    DataSetModel *old = m_dataModel;
    m_dataSet = dataSet;
    m_layout->setDataSet(dataSet);
    m_dataModel = dataSet ? new DataSetModel(dataSet, this) : nullptr;
    if (m_dataModel)
        connect(m_dataModel, &DataSetModel::editFailed, this, [this](const QString &message) {
            // From inside an editor's commit: an editor whose row refused
            // the edit is closed unwritten, after its handler is done.
            QWidget *editor = m_view ? m_view->indexWidget(m_view->currentIndex()) : nullptr;
            // The editor is passed on only when the data set has left edit state; otherwise
            // reportLater gets null.
            m_editing->reportLater(message, m_dataSet && !m_dataSet->isEditing() ? editor : nullptr);
        });
    if (m_dataModel)
        connect(m_dataModel, &DataSetModel::readFailed, this,
                [](const QString &message) { reportError(message); });
    if (dataSet) {
        // The data set asks RowSync which row is shown; this stays until another data set or the
        // destructor clears it.
        dataSet->navigation().setShownRow([this](int row) { return m_sync->shownRow(row); });
        connect(dataSet, &DataSet::currentRowChanged, this, [this] { m_sync->showDataSetRow(); });
        connect(dataSet, &DataSet::deferredError, this,
                [](const QString &message) { reportError(message); });
        connect(dataSet, &DataSet::stateChanged, this, [this] {
            m_sync->updateMark();
            m_records->updateNavigator();
        });
        // Fields may only be known once the data set opens.
        connect(m_dataModel, &QAbstractItemModel::modelReset, this, [this] {
            m_editing->installDelegates();
            m_layout->apply();
        });
    }
    // With a null data set the presentation has no source, and the steps below run on an empty
    // grid.
    m_presentation->setSourceModel(m_dataModel);
    delete old;
    m_editing->installDelegates();
    m_layout->apply();
    // Any grouping is dropped whenever the data set changes, including a change to none.
    m_grouping->groupBy({});
    m_sync->showDataSetRow();
}

// --- options ------------------------------------------------------------------------

void GridView::setFilterRowVisible(bool visible)
{
    m_header->setFilterRowVisible(visible);
    m_view->updateGeometry();
    // Let the tree lay out its header again with the new height.
    QResizeEvent e(m_view->size(), m_view->size());
    // The event carries the same old and new size; it only makes the view react as to a resize.
    QApplication::sendEvent(m_view, &e);
}

void GridView::setGroupByBoxVisible(bool visible)
{
    m_groupBox->setVisible(visible);
    m_header->setGroupDragEnabled(visible, this);
}

void GridView::setPositionPanelVisible(bool visible)
{
    m_navigator->setPositionVisible(visible);
}

void GridView::setColumnWidth(const QString &column, int pixels)
{
    m_layout->setWidth(column, pixels);
}

void GridView::setVisibleColumns(const QStringList &columns)
{
    m_layout->setVisible(columns);
}

QList<GridColumn> GridView::visibleColumns() const
{
    return m_layout->visibleColumns();
}

void GridView::setStyleSheetData(const GridStyleSheet *sheet)
{
    m_sheet = sheet;
    m_presentation->setStyleSheetData(sheet);
    m_header->setStyleSheetData(sheet);
    m_groupBox->setStyleSheetData(sheet);
    m_indicator->setStyleSheetData(sheet);
    // A font in the sheet is set on the view; the header's sheet is then applied again, so the
    // header's own font is restored.
    if (sheet && sheet->content.font) {
        m_view->setFont(displayFont(*sheet->content.font));
        m_header->setStyleSheetData(sheet); // the header keeps its own font
    }
    // The palette depends on both the sheet and whether the rows hold the focus.
    applyGridPalette(m_view, m_sheet, m_focused);
}

void GridView::focusChanged(QWidget *old, QWidget *now)
{
    if (!m_view)
        return;
    // Editing hears of every focus move, even one that leaves the grid's focus state unchanged.
    m_editing->focusMoved(old, now);
    // A cell editor inside the view counts as focused, so a move from an editor to the view
    // returns early and does not repaint.
    const bool focused = now && (now == m_view || m_view->isAncestorOf(now));
    if (focused == m_focused)
        return;
    m_focused = focused;
    applyGridPalette(m_view, m_sheet, m_focused);
}

// --- editors -------------------------------------------------------------------------

void GridView::setEllipsisEditor(const QString &column, std::function<void()> handler)
{
    m_editing->factory().setEllipsis(column, std::move(handler));
    // Delegates are installed again so the new editor takes effect at once.
    m_editing->installDelegates();
}

void GridView::setComboEditor(const QString &column, const QStringList &items, int visibleItems)
{
    m_editing->factory().setCombo(column, items, visibleItems);
    m_editing->installDelegates();
}

void GridView::setBytesButtonHandler(const QString &column, std::function<void()> handler)
{
    m_editing->factory().setBytesHandler(column, std::move(handler));
    m_editing->installDelegates();
}

QAbstractItemDelegate *GridView::delegateFor(const QString &column) const
{
    const int c = columnIndex(column);
    // An unknown column or no data set gives null rather than a delegate for column -1.
    return c >= 0 ? m_view->itemDelegateForColumn(c) : nullptr;
}

void GridView::commitEditor()
{
    if (m_view)
        m_view->closeCurrentEditor(true);
}

void GridView::closeEditor()
{
    if (m_view)
        m_view->closeCurrentEditor(false);
}

// --- filters, sorting ---------------------------------------------------------

QString GridView::filterRowText(const QString &column) const
{
    return m_presentation->filterRowText(columnIndex(column));
}

void GridView::setFilterRowText(const QString &column, const QString &text)
{
    m_filters->setRowText(columnIndex(column), text);
}

void GridView::setFilterConditions(const QList<FilterCondition> &conditions)
{
    m_filters->setConditions(conditions);
}

QList<FilterCondition> GridView::filterConditions() const
{
    return m_presentation->conditions();
}

void GridView::showFilterBuilder()
{
    m_filters->showBuilder();
}

void GridView::sortBy(const QString &column, Qt::SortOrder order)
{
    // An unknown or empty name gives section -1, which clears the indicator and so restores the
    // data set's order.
    m_header->setSortIndicator(columnIndex(column), order); // the view sorts the model
}

void GridView::addRowAction(QAction *action)
{
    m_view->addAction(action);
}

void GridView::focusFilterCell(int column)
{
    m_filters->focusCell(column);
}
