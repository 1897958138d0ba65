#include "grid/cellediting.h"

#include "data/dataset.h"
#include "data/error.h"
#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/bytesdelegate.h"
#include "grid/celldelegate.h"
#include "grid/ellipsisdelegate.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/presentationmodel.h"

#include <QTimer>
#include <utility>

CellEditing::CellEditing(GridView *grid, GridTreeView *view, PresentationModel *presentation)
    : QObject(grid), m_grid(grid), m_view(view), m_presentation(presentation)
{
    m_view->mayEdit = [this](const QModelIndex &index, QAbstractItemView::EditTrigger trigger) {
        return mayOpenEditor(index, trigger);
    };
}

void CellEditing::installDelegates()
{
    m_grid->closeEditor();
    // A deleted delegate left registered would be called through a null pointer.
    for (int c = 0; c < int(m_delegates.size()); ++c)
        m_view->setItemDelegateForColumn(c, nullptr);
    qDeleteAll(m_delegates);
    m_delegates.clear();
    const DataSet *ds = m_grid->dataSet();
    if (!ds)
        return;
    for (int c = 0; c < ds->fields().count(); ++c) {
        CellDelegate *d = m_factory.create(ds->fields().at(c), m_grid);
        connect(d, &CellDelegate::editStarted, this, [this] { startEditFromCell(); });
        m_delegates << d;
        m_view->setItemDelegateForColumn(c, d);
    }
}

void CellEditing::startEditFromCell()
{
    DataSet *ds = m_grid->dataSet();
    if (!ds || ds->isEditing())
        return;
    // Called from inside the editor's own handler: whatever goes wrong is
    // said once it returns, and the editor is closed then, not here.
    QWidget *editor = m_view->indexWidget(m_view->currentIndex());
    try {
        const int row = m_presentation->sourceRow(m_view->currentIndex());
        if (row >= 0 && row != ds->currentRow()) {
            const quint64 id = ds->bookmarks().of(row);
            ds->moveTo(row);
            if (ds->bookmarks().current() != id) {
                reportLater(QString(), editor); // the row is gone: nothing to say
                return;
            }
        }
        ds->edit();
    } catch (const Error &e) {
        reportLater(e.isQuiet() ? QString() : e.message(), editor);
    } catch (const std::exception &e) {
        reportLater(QString::fromUtf8(e.what()), editor);
    }
}

bool CellEditing::enterRowFor(int row)
{
    // The editor opens as the row becomes current: the row is entered
    // first (settling the one left), then asked.
    DataSet *ds = m_grid->dataSet();
    const quint64 id = ds->bookmarks().of(row);
    const quint64 changes = m_view->rowChanges();
    try {
        m_view->movingByKey() ? ds->navigation().stepTo(row) : ds->moveTo(row);
    } catch (const Error &e) {
        m_moveRefused = true; // the grid goes back to the data set's row
        if (!e.isQuiet())
            reportError(e.message()); // no editor is open here
        return false;
    }
    // Settling the row left dropped or re-read rows: the index asked
    // about may now stand for another row, so no editor this time, and
    // the view is told the data set's row once the click is done.
    if (ds->bookmarks().current() != id || m_view->rowChanges() != changes) {
        QMetaObject::invokeMethod(m_grid, [grid = m_grid] { grid->rowSync()->showDataSetRow(); },
                                  Qt::QueuedConnection);
        return false;
    }
    return true;
}

bool CellEditing::mayOpenEditor(const QModelIndex &index, QAbstractItemView::EditTrigger trigger)
{
    DataSet *ds = m_grid->dataSet();
    if (!ds || !ds->isActive())
        return true;
    const int row = m_presentation->sourceRow(index);
    if (row < 0)
        return true;
    // A cell button runs the owner's handler, which asks the row itself.
    QAbstractItemDelegate *d = m_view->itemDelegateForColumn(index.column());
    if (qobject_cast<EllipsisDelegate *>(d) || qobject_cast<BytesDelegate *>(d))
        return true;
    if (ds->isEditing() && row == ds->currentRow())
        return true;
    if (row != ds->currentRow() && !enterRowFor(row))
        return false;
    try {
        ds->checkEdit();
        return true;
    } catch (const Error &e) {
        // Said when the user asked to change the cell: a key typed, F2, a
        // double click, a click on a check box. A click that only chooses
        // the row opens nothing and says nothing.
        const bool checkBox = ds->fields().at(index.column()).kind == FieldKind::Boolean
                              && (m_view->pressing() || trigger == QAbstractItemView::SelectedClicked);
        const bool asked = trigger == QAbstractItemView::AnyKeyPressed
                           || trigger == QAbstractItemView::EditKeyPressed
                           || trigger == QAbstractItemView::DoubleClicked || checkBox;
        if (asked && !e.isQuiet())
            reportLater(e.message());
    }
    return false;
}

void CellEditing::reportLater(const QString &message, QWidget *dropEditor)
{
    if (dropEditor)
        m_editorToDrop = dropEditor;
    if (!message.isEmpty() && !m_pendingReports.contains(message))
        m_pendingReports << message;
    if (m_reportQueued)
        return;
    m_reportQueued = true;
    QTimer::singleShot(0, this, &CellEditing::deliverReports);
}

void CellEditing::deliverReports()
{
    // A wait handles events from inside whatever started it, perhaps an
    // editor's handler: later.
    if (Wait::busy()) {
        QTimer::singleShot(10, this, &CellEditing::deliverReports);
        return;
    }
    m_reportQueued = false;
    if (QWidget *editor = m_editorToDrop.data(); editor && m_grid->view()
        && editor == m_view->indexWidget(m_view->currentIndex()))
        m_grid->closeEditor();
    m_editorToDrop = nullptr;
    const QStringList reports = std::exchange(m_pendingReports, {});
    m_reporting = true;
    for (const QString &r : reports)
        reportError(r);
    m_reporting = false;
}

void CellEditing::focusMoved(QWidget *old, QWidget *now)
{
    // The focus left an open cell editor, by any path (another grid, a
    // button, the window closing): its text goes to the row now, so that
    // the next step (a post on moving, a re-read) sees it. Qt's own delegate
    // handling sees only editors that hold the focus themselves, not those
    // whose inner line edit does (memo, ellipsis, drop-down).
    QWidget *editor = m_view->indexWidget(m_view->currentIndex());
    auto inside = [editor](QWidget *w) { return w && (w == editor || editor->isAncestorOf(w)); };
    // A message about this editor takes the focus: the editor is not
    // written again for it.
    if (!editor || !inside(old) || inside(now) || m_reporting)
        return;
    // A drop-down or calendar belongs to the editor that opened it.
    if (now && now->window()->windowType() == Qt::Popup)
        return;
    if (now && now->window() == editor->window())
        m_view->closeCurrentEditor(true);
    else
        m_view->commitCurrentEditor(); // a dialog the editor opened; it stays open
}
