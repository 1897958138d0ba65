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
#include "grid/groupexpansion.h"
#include "grid/groupbybox.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/recordactions.h"
#include "grid/rowindicator.h"
#include "grid/rowselection.h"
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
    m_view->setHeader(m_header);
    m_view->setModel(m_presentation);
    m_view->setSortingEnabled(true);
    m_view->setRootIsDecorated(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_header->setGroupDragEnabled(false, this);
    m_layout = new ColumnLayout(m_header, m_presentation, this);
    m_groupBox = new GroupByBox(this, this);
    m_groupBox->hide();
    m_navigator = new Navigator(this);
    m_navigator->setPositionVisible(false);
    m_indicator = new RowIndicator(m_view, this);
    m_editing = new CellEditing(this, m_view, m_presentation);
    m_records = new RecordActions(this);
    m_expansion = std::make_unique<GroupExpansion>(m_view, m_presentation);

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

    connectParts();
    m_find = new FindController(this, m_presentation);
    m_filters = new FilterControl(this, m_header, m_presentation);
    m_columnMenu = new ColumnMenu(this, m_header, m_presentation, m_layout, m_filters);
    m_selection = new RowSelection(this, m_view, m_presentation);
    new GridKeys(this, m_view);
    m_records->updateNavigator();
}

void GridView::connectParts()
{
    connect(m_layout, &ColumnLayout::hideChosen, this, &GridView::hideColumn);
    connect(m_layout, &ColumnLayout::showChosen, this, &GridView::showColumn);
    connect(m_layout, &ColumnLayout::restoreChosen, this, &GridView::restoreDefaultLayout);
    // The view sorts the model itself; a new order never hides a row, but
    // the grid shows the current row again.
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (m_dataSet)
            guarded([&] { m_dataSet->navigation().keepCurrentShown(); });
        syncViewToDataSet();
    });
    connect(m_header, &FilterHeader::ungroupDropped, this, [this](int column) {
        QList<int> g = m_presentation->groupColumns();
        g.removeAll(column);
        applyGrouping(g);
    });
    connect(m_groupBox, &GroupByBox::groupRequested, this, [this](int column, int level) {
        QList<int> g = m_presentation->groupColumns();
        g.removeAll(column);
        g.insert(qBound(0, level, int(g.size())), column);
        applyGrouping(g);
    });
    connect(m_groupBox, &GroupByBox::ungroupRequested, this, [this](int column) {
        QList<int> g = m_presentation->groupColumns();
        g.removeAll(column);
        applyGrouping(g);
    });
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_header,
            &FilterHeader::adjustEditors);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { viewCurrentChanged(); });
    // A cancelled sort keeps the order before it, and so does the indicator.
    connect(m_presentation, &PresentationModel::sortCancelled, this, [this] {
        const QSignalBlocker blocker(m_header);
        m_header->setSortIndicator(m_presentation->sortColumn(), m_presentation->sortOrder());
        m_header->viewport()->update();
    }, Qt::QueuedConnection);
    connect(m_presentation, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { m_expansion->remember(); });
    connect(m_presentation, &QAbstractItemModel::modelReset, this, [this] {
        m_expansion->restore();
        syncViewToDataSet();
    });
    connect(m_presentation, &QAbstractItemModel::rowsInserted, this, [this] {
        syncViewToDataSet();
    });
    connect(m_presentation, &QAbstractItemModel::rowsRemoved, m_records,
            &RecordActions::updateNavigator);
    // Group rows show their text across the row.
    m_view->beforePaint = [this] { m_expansion->spanRowsInSight(); };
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
    return m_dataSet ? m_dataSet->fieldIndex(name) : -1;
}

void GridView::setDataSet(DataSet *dataSet)
{
    if (m_dataSet) {
        disconnect(m_dataSet, nullptr, this, nullptr);
        m_dataSet->navigation().setShownRow({});
    }
    closeEditor();
    DataSetModel *old = m_dataModel;
    m_dataSet = dataSet;
    m_layout->setDataSet(dataSet);
    m_dataModel = dataSet ? new DataSetModel(dataSet, this) : nullptr;
    if (m_dataModel)
        connect(m_dataModel, &DataSetModel::editFailed, this, [this](const QString &message) {
            // From inside an editor's commit: an editor whose row refused
            // the edit is closed unwritten, after its handler is done.
            QWidget *editor = m_view ? m_view->indexWidget(m_view->currentIndex()) : nullptr;
            m_editing->reportLater(message, m_dataSet && !m_dataSet->isEditing() ? editor : nullptr);
        });
    if (m_dataModel)
        connect(m_dataModel, &DataSetModel::readFailed, this,
                [](const QString &message) { reportError(message); });
    if (dataSet) {
        dataSet->navigation().setShownRow([this](int row) { return shownRow(row); });
        connect(dataSet, &DataSet::currentRowChanged, this, &GridView::syncViewToDataSet);
        connect(dataSet, &DataSet::deferredError, this,
                [](const QString &message) { reportError(message); });
        connect(dataSet, &DataSet::stateChanged, this, [this] {
            updateIndicator();
            m_records->updateNavigator();
        });
        // Fields may only be known once the data set opens.
        connect(m_dataModel, &QAbstractItemModel::modelReset, this, [this] {
            m_editing->installDelegates();
            m_layout->apply();
        });
    }
    m_presentation->setSourceModel(m_dataModel);
    delete old;
    m_editing->installDelegates();
    m_layout->apply();
    applyGrouping({});
    syncViewToDataSet();
}

// --- options ------------------------------------------------------------------------

void GridView::setFilterRowVisible(bool visible)
{
    m_header->setFilterRowVisible(visible);
    m_view->updateGeometry();
    // Let the tree lay out its header again with the new height.
    QResizeEvent e(m_view->size(), m_view->size());
    QApplication::sendEvent(m_view, &e);
}

bool GridView::isFilterRowVisible() const
{
    return m_header->isFilterRowVisible();
}

void GridView::setGroupByBoxVisible(bool visible)
{
    m_groupBox->setVisible(visible);
    m_header->setGroupDragEnabled(visible, this);
}

bool GridView::isGroupByBoxVisible() const
{
    return !m_groupBox->isHidden();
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
    if (sheet && sheet->content.font) {
        m_view->setFont(displayFont(*sheet->content.font));
        m_header->setStyleSheetData(sheet); // the header keeps its own font
    }
    applyPalette();
}

void GridView::applyPalette()
{
    QPalette pal = m_view->palette();
    if (m_sheet) {
        auto set = [&](QPalette::ColorRole role, const std::optional<QColor> &c) {
            if (c) {
                pal.setColor(QPalette::Active, role, *c);
                pal.setColor(QPalette::Inactive, role, *c);
            }
        };
        set(QPalette::Base, m_sheet->background.background);
        set(QPalette::Text, m_sheet->content.textColor);
        set(QPalette::Highlight, m_sheet->selection.background);
        set(QPalette::HighlightedText, m_sheet->selection.textColor);
        // Without the focus the selection takes the "inactive" colours.
        const GridStyle &sel = m_focused ? m_sheet->selection : m_sheet->inactive;
        if (sel.background) {
            pal.setColor(QPalette::Active, QPalette::Highlight, *sel.background);
            pal.setColor(QPalette::Inactive, QPalette::Highlight, *sel.background);
        }
        if (!m_focused) {
            const QColor text = m_sheet->inactive.textColor.value_or(
                m_sheet->content.textColor.value_or(QColor(Qt::black)));
            pal.setColor(QPalette::Active, QPalette::HighlightedText, text);
            pal.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
        }
    }
    m_view->setPalette(pal);
}

void GridView::focusChanged(QWidget *old, QWidget *now)
{
    if (!m_view)
        return;
    m_editing->focusMoved(old, now);
    const bool focused = now && (now == m_view || m_view->isAncestorOf(now));
    if (focused == m_focused)
        return;
    m_focused = focused;
    applyPalette();
}

// --- editors -------------------------------------------------------------------------

void GridView::setEllipsisEditor(const QString &column, std::function<void()> handler)
{
    m_editing->factory().setEllipsis(column, std::move(handler));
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

// --- current row ---------------------------------------------------------------------

int GridView::shownRow(int row) const
{
    if (row >= 0 && m_presentation->ordinalOf(row) >= 0)
        return row;
    return m_presentation->presentedRowCount() > 0 ? m_presentation->sourceRowAt(0) : -1;
}

void GridView::changePresentation(const std::function<void()> &change)
{
    commitEditor();
    const bool active = m_dataSet && m_dataSet->isActive();
    // An edit is posted or dropped first, as when moving; a row whose post
    // fails stays in edit and in sight, and so does a row whose details'
    // typed rows fail theirs: it cannot be left yet.
    if (active && !guarded([&] { m_dataSet->settleEdits(); }))
        m_presentation->keepInSight(m_dataSet->currentRow());
    else if (active)
        m_presentation->keepInSight(-1);
    guarded(change);
    if (active)
        guarded([&] { m_dataSet->navigation().keepCurrentShown(); });
    syncViewToDataSet();
}

void GridView::syncViewToDataSet()
{
    m_records->updateNavigator();
    updateIndicator();
    if (!m_dataSet || m_syncing || !m_view)
        return;
    const int row = m_dataSet->currentRow();
    int column = m_view->currentIndex().column();
    if (column < 0 || m_header->isSectionHidden(column)) {
        const QList<GridColumn> cols = visibleColumns();
        column = cols.isEmpty() ? 0 : cols.first().modelColumn;
    }
    const QModelIndex index = m_presentation->indexOfSourceRow(row, column);
    if (index == m_view->currentIndex() && index.isValid()) {
        if (m_selection)
            m_selection->keepCurrentSelected();
        return;
    }
    m_syncing = true;
    // A move of the data set selects the row; it opens no editor.
    const auto triggers = m_view->editTriggers();
    m_view->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    if (index.isValid()) {
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
            if (!m_view->isExpanded(p)) {
                m_view->expand(p);
            }
        // A move within the highlighted rows keeps them; to any other row,
        // that row alone is highlighted.
        const bool highlighted = m_view->selectionModel()->isRowSelected(index.row(), index.parent());
        m_view->selectionModel()->setCurrentIndex(
            index, highlighted ? QItemSelectionModel::NoUpdate
                               : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    } else {
        m_view->selectionModel()->clear();
    }
    m_view->setEditTriggers(triggers);
    m_syncing = false;
    m_records->updateNavigator();
    m_indicator->update();
}

void GridView::viewCurrentChanged()
{
    // Not the index the signal carried: an editor about to open there may
    // have entered the row already, dropping or re-reading rows.
    const QModelIndex current = m_view->currentIndex();
    m_indicator->update();
    // On a group row the data set keeps its row, but nothing acts on a row
    // the user does not see highlighted.
    const bool onGroup = current.isValid() && m_presentation->isGroupRow(current);
    if (onGroup != m_onGroupRow) {
        m_onGroupRow = onGroup;
        m_records->updateNavigator();
    }
    if (m_syncing || !m_dataSet)
        return;
    if (m_editing->takeMoveRefused()) {
        // Refused as the editor was about to open; said already.
        QMetaObject::invokeMethod(this, [this] { syncViewToDataSet(); }, Qt::QueuedConnection);
        return;
    }
    const int row = m_presentation->sourceRow(current);
    if (row < 0 || row == m_dataSet->currentRow())
        return;
    // Leaving the row posts it; when that fails the grid stays on it. The
    // view is told again once the click is done: leaving a new row drops it,
    // and the click that is still being handled may lose its place.
    const bool byKey = m_view->movingByKey();
    guarded([&] { byKey ? m_dataSet->navigation().stepTo(row) : m_dataSet->moveTo(row); });
    QMetaObject::invokeMethod(this, [this] { syncViewToDataSet(); }, Qt::QueuedConnection);
}

void GridView::updateIndicator()
{
    if (!m_dataSet)
        return;
    switch (m_dataSet->state()) {
    case DataSet::State::Edit: m_indicator->setMark(RowIndicator::Mark::Edit); break;
    case DataSet::State::Insert: m_indicator->setMark(RowIndicator::Mark::Insert); break;
    default: m_indicator->setMark(RowIndicator::Mark::Browse); break;
    }
}
