#include "grid/gridview.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/bytesdelegate.h"
#include "grid/ellipsisdelegate.h"
#include "grid/filterheader.h"
#include "grid/gridkeys.h"
#include "grid/gridtreeview.h"
#include "grid/groupbybox.h"
#include "grid/navigator.h"
#include "grid/presentationmodel.h"
#include "grid/rowindicator.h"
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
    connect(m_layout, &ColumnLayout::hideChosen, this, &GridView::hideColumn);
    connect(m_layout, &ColumnLayout::showChosen, this, &GridView::showColumn);
    connect(m_layout, &ColumnLayout::restoreChosen, this, &GridView::restoreDefaultLayout);
    m_groupBox = new GroupByBox(this, this);
    m_groupBox->hide();
    m_navigator = new Navigator(this);
    m_navigator->setPositionVisible(false);
    m_indicator = new RowIndicator(m_view, this);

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

    connect(m_navigator, &Navigator::buttonClicked, this,
            [this](Navigator::Button b) { navigatorClicked(b); });
    connect(m_header, &FilterHeader::filterChanged, this, &GridView::filterTyped);
    // The view sorts the model itself; a new order never hides a row, but
    // the grid shows the current row again.
    connect(m_header, &QHeaderView::sortIndicatorChanged, this, [this] {
        if (m_dataSet)
            guarded([&] { m_dataSet->keepCurrentShown(); });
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
            [this](const QModelIndex &current) { viewCurrentChanged(current); });
    // The highlighted rows are what Delete and Ctrl+C act on: the current
    // row is always among them.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GridView::keepCurrentSelected);
    // A click selects the row it made current, also when leaving the row
    // before dropped or re-read rows under the mouse.
    connect(m_view, &GridTreeView::rowsChangedUnderClick, this, &GridView::selectCurrentOnly);
    m_view->mayEdit = [this](const QModelIndex &index, QAbstractItemView::EditTrigger trigger) {
        return mayOpenEditor(index, trigger);
    };
    connect(m_indicator, &RowIndicator::pressed, this, &GridView::indicatorPressed);
    // A cancelled sort keeps the order before it, and so does the indicator.
    connect(m_presentation, &PresentationModel::sortCancelled, this, [this] {
        const QSignalBlocker blocker(m_header);
        m_header->setSortIndicator(m_presentation->sortColumn(), m_presentation->sortOrder());
        m_header->viewport()->update();
    }, Qt::QueuedConnection);
    connect(m_presentation, &QAbstractItemModel::modelAboutToBeReset, this,
            &GridView::rememberExpanded);
    connect(m_presentation, &QAbstractItemModel::modelReset, this, [this] {
        restoreExpanded();
        syncViewToDataSet();
    });
    connect(m_presentation, &QAbstractItemModel::rowsInserted, this, [this] {
        syncViewToDataSet();
    });
    connect(m_presentation, &QAbstractItemModel::rowsRemoved, this, &GridView::updateNavigator);
    m_view->beforePaint = [this] { spanGroupRows(); };
    connect(qApp, &QApplication::focusChanged, this, &GridView::focusChanged);
    setupAdditions();
    new GridKeys(this, m_view);
    updateNavigator();
}

GridView::~GridView()
{
    // A window closing as it is destroyed moves the focus once more, and
    // the view's editors losing the focus on the way out are not edits.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_dataSet)
        m_dataSet->setShownRow({});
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
        m_dataSet->setShownRow({});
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
            reportLater(message, m_dataSet && !m_dataSet->isEditing() ? editor : nullptr);
        });
    if (m_dataModel)
        connect(m_dataModel, &DataSetModel::readFailed, this,
                [](const QString &message) { reportError(message); });
    if (dataSet) {
        dataSet->setShownRow([this](int row) { return shownRow(row); });
        connect(dataSet, &DataSet::currentRowChanged, this, &GridView::syncViewToDataSet);
        connect(dataSet, &DataSet::deferredError, this,
                [](const QString &message) { reportError(message); });
        connect(dataSet, &DataSet::stateChanged, this, [this] {
            updateIndicator();
            updateNavigator();
        });
        // Fields may only be known once the data set opens.
        connect(m_dataModel, &QAbstractItemModel::modelReset, this, [this] {
            installDelegates();
            m_layout->apply();
        });
    }
    m_presentation->setSourceModel(m_dataModel);
    delete old;
    installDelegates();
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

bool GridView::isPositionPanelVisible() const
{
    return m_navigator->isPositionVisible();
}

void GridView::setColumnWidth(const QString &column, int pixels)
{
    m_layout->setWidth(column, pixels);
}

void GridView::setColumnOrder(const QStringList &columns)
{
    m_layout->setOrder(columns);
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
    // The focus left an open cell editor, by any path (another grid, a
    // button, the window closing): its text goes to the row now, so that
    // the next step (a post on moving, a re-read) sees it. Qt's own delegate
    // handling sees only editors that hold the focus themselves, not those
    // whose inner line edit does (memo, ellipsis, drop-down).
    QWidget *editor = m_view->indexWidget(m_view->currentIndex());
    auto inside = [editor](QWidget *w) { return w && (w == editor || editor->isAncestorOf(w)); };
    // A message about this editor takes the focus: the editor is not
    // written again for it.
    if (editor && inside(old) && !inside(now) && !m_reporting) {
        // A drop-down or calendar belongs to the editor that opened it.
        const bool popup = now && now->window()->windowType() == Qt::Popup;
        if (!popup) {
            if (now && now->window() == editor->window())
                m_view->closeCurrentEditor(true);
            else
                m_view->commitCurrentEditor(); // a dialog the editor opened; it stays open
        }
    }
    const bool focused = now && (now == m_view || m_view->isAncestorOf(now));
    if (focused == m_focused)
        return;
    m_focused = focused;
    applyPalette();
}

// --- editors -------------------------------------------------------------------------

void GridView::setEllipsisEditor(const QString &column, std::function<void()> handler)
{
    m_delegateFactory.setEllipsis(column, std::move(handler));
    installDelegates();
}

void GridView::setComboEditor(const QString &column, const QStringList &items, int visibleItems)
{
    m_delegateFactory.setCombo(column, items, visibleItems);
    installDelegates();
}

void GridView::setBytesButtonHandler(const QString &column, std::function<void()> handler)
{
    m_delegateFactory.setBytesHandler(column, std::move(handler));
    installDelegates();
}

QAbstractItemDelegate *GridView::delegateFor(const QString &column) const
{
    const int c = columnIndex(column);
    return c >= 0 ? m_view->itemDelegateForColumn(c) : nullptr;
}

void GridView::installDelegates()
{
    closeEditor();
    // A deleted delegate left registered would be called through a null pointer.
    for (int c = 0; c < int(m_delegates.size()); ++c)
        m_view->setItemDelegateForColumn(c, nullptr);
    qDeleteAll(m_delegates);
    m_delegates.clear();
    if (!m_dataSet)
        return;
    for (int c = 0; c < m_dataSet->fieldCount(); ++c) {
        CellDelegate *d = m_delegateFactory.create(m_dataSet->field(c), this);
        connect(d, &CellDelegate::editStarted, this, [this] { startEditFromCell(); });
        m_delegates << d;
        m_view->setItemDelegateForColumn(c, d);
    }
}

// --- current row ---------------------------------------------------------------------

int GridView::shownRow(int row) const
{
    if (row >= 0 && m_presentation->ordinalOf(row) >= 0)
        return row;
    return m_presentation->presentedRowCount() > 0 ? m_presentation->sourceRowAt(0) : -1;
}

void GridView::startEditFromCell()
{
    if (!m_dataSet || m_dataSet->isEditing())
        return;
    // Called from inside the editor's own handler: whatever goes wrong is
    // said once it returns, and the editor is closed then, not here.
    QWidget *editor = m_view->indexWidget(m_view->currentIndex());
    try {
        const int row = m_presentation->sourceRow(m_view->currentIndex());
        if (row >= 0 && row != m_dataSet->currentRow()) {
            const quint64 id = m_dataSet->bookmarkOf(row);
            m_dataSet->moveTo(row);
            if (m_dataSet->bookmark() != id) {
                reportLater(QString(), editor); // the row is gone: nothing to say
                return;
            }
        }
        m_dataSet->edit();
    } catch (const Error &e) {
        reportLater(e.isQuiet() ? QString() : e.message(), editor);
    } catch (const std::exception &e) {
        reportLater(QString::fromUtf8(e.what()), editor);
    }
}

bool GridView::mayOpenEditor(const QModelIndex &index, QAbstractItemView::EditTrigger trigger)
{
    if (!m_dataSet || !m_dataSet->isActive())
        return true;
    const int row = m_presentation->sourceRow(index);
    if (row < 0)
        return true;
    // A cell button runs the owner's handler, which asks the row itself.
    QAbstractItemDelegate *d = m_view->itemDelegateForColumn(index.column());
    if (qobject_cast<EllipsisDelegate *>(d) || qobject_cast<BytesDelegate *>(d))
        return true;
    if (m_dataSet->isEditing() && row == m_dataSet->currentRow())
        return true;
    if (row != m_dataSet->currentRow()) {
        // The editor opens as the row becomes current: the row is entered
        // first (settling the one left), then asked.
        const quint64 id = m_dataSet->bookmarkOf(row);
        const quint64 changes = m_view->rowChanges();
        try {
            m_view->movingByKey() ? m_dataSet->stepTo(row) : m_dataSet->moveTo(row);
        } catch (const Error &e) {
            m_moveRefused = true; // the grid goes back to the data set's row
            if (!e.isQuiet())
                reportError(e.message()); // no editor is open here
            return false;
        }
        // Settling the row left dropped or re-read rows: the index asked
        // about may now stand for another row, so no editor this time, and
        // the view is told the data set's row once the click is done.
        if (m_dataSet->bookmark() != id || m_view->rowChanges() != changes) {
            QMetaObject::invokeMethod(this, [this] { syncViewToDataSet(); }, Qt::QueuedConnection);
            return false;
        }
    }
    try {
        m_dataSet->checkEdit();
        return true;
    } catch (const Error &e) {
        // Said when the user asked to change the cell: a key typed, F2, a
        // double click, a click on a check box. A click that only chooses
        // the row opens nothing and says nothing.
        const bool checkBox = m_dataSet->field(index.column()).kind == FieldKind::Boolean
                              && (m_view->pressing() || trigger == QAbstractItemView::SelectedClicked);
        const bool asked = trigger == QAbstractItemView::AnyKeyPressed
                           || trigger == QAbstractItemView::EditKeyPressed
                           || trigger == QAbstractItemView::DoubleClicked || checkBox;
        if (asked && !e.isQuiet())
            reportLater(e.message());
    }
    return false;
}

void GridView::reportLater(const QString &message, QWidget *dropEditor)
{
    if (dropEditor)
        m_editorToDrop = dropEditor;
    if (!message.isEmpty() && !m_pendingReports.contains(message))
        m_pendingReports << message;
    if (m_reportQueued)
        return;
    m_reportQueued = true;
    QTimer::singleShot(0, this, &GridView::deliverReports);
}

void GridView::deliverReports()
{
    // A wait handles events from inside whatever started it, perhaps an
    // editor's handler: later.
    if (Wait::busy()) {
        QTimer::singleShot(10, this, &GridView::deliverReports);
        return;
    }
    m_reportQueued = false;
    if (QWidget *editor = m_editorToDrop.data(); editor && m_view
        && editor == m_view->indexWidget(m_view->currentIndex()))
        closeEditor();
    m_editorToDrop = nullptr;
    const QStringList reports = std::exchange(m_pendingReports, {});
    m_reporting = true;
    for (const QString &r : reports)
        reportError(r);
    m_reporting = false;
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
        guarded([&] { m_dataSet->keepCurrentShown(); });
    syncViewToDataSet();
}

void GridView::syncViewToDataSet()
{
    updateNavigator();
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
        keepCurrentSelected();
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
    updateNavigator();
    m_indicator->update();
}

void GridView::viewCurrentChanged(const QModelIndex &)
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
        updateNavigator();
    }
    if (m_syncing || !m_dataSet)
        return;
    if (std::exchange(m_moveRefused, false)) {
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
    guarded([&] { byKey ? m_dataSet->stepTo(row) : m_dataSet->moveTo(row); });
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

int GridView::currentOrdinal() const
{
    return m_dataSet ? m_presentation->ordinalOf(m_dataSet->currentRow()) : -1;
}

void GridView::updateNavigator()
{
    const int count = m_presentation->presentedRowCount();
    const int ordinal = currentOrdinal();
    const bool active = m_dataSet && m_dataSet->isActive();
    const bool atFirst = count == 0 || ordinal == 0;
    const bool atLast = count == 0 || ordinal == count - 1;
    const bool modify = active && m_dataSet->canModify();
    const bool editing = active && m_dataSet->isEditing();
    const bool hasRow = active && m_dataSet->currentRow() >= 0 && !m_onGroupRow;
    auto enable = [&](Navigator::Button b, bool on) { m_navigator->button(b)->setEnabled(on); };
    enable(Navigator::First, active && !atFirst);
    enable(Navigator::PriorPage, active && !atFirst);
    enable(Navigator::Prior, active && !atFirst);
    enable(Navigator::Next, active && !atLast);
    enable(Navigator::NextPage, active && !atLast);
    enable(Navigator::Last, active && !atLast);
    enable(Navigator::Insert, modify && m_dataSet->hasMasterRow());
    enable(Navigator::Delete, modify && hasRow);
    enable(Navigator::Edit, modify && hasRow && !editing);
    enable(Navigator::Post, editing);
    enable(Navigator::Cancel, editing);
    enable(Navigator::Refresh, active);
    enable(Navigator::SaveBookmark, hasRow);
    enable(Navigator::GotoBookmark, active && m_hasBookmark);
    enable(Navigator::Filter, active);
    // On a group row no warranty is current as far as the grid shows.
    m_navigator->setPosition(m_onGroupRow ? 0 : ordinal + 1, count);
}
