#include "grid/gridkeys.h"

#include "data/dataset.h"
#include "desktop/desktop.h"
#include "grid/buttonedit.h"
#include "grid/bytesdelegate.h"
#include "grid/columnmenu.h"
#include "grid/combodelegate.h"
#include "grid/datedelegate.h"
#include "grid/ellipsisdelegate.h"
#include "grid/filtercontrol.h"
#include "grid/gridtreeview.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/memodelegate.h"
#include "grid/navigator.h"
#include "grid/recordactions.h"
#include "grid/timestampdelegate.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <optional>

GridKeys::GridKeys(GridView *grid, GridTreeView *view, FilterControl *filters,
                   ColumnMenu *columnMenu)
    : QObject(grid), m_grid(grid), m_view(view), m_filters(filters), m_columnMenu(columnMenu)
{
    // Tab moves along the cells and never leaves the rows (the view sees to
    // that); Ctrl+Tab leaves them.
    m_view->setTabKeyNavigation(true);
    m_view->installEventFilter(this);
    connect(m_view, &GridTreeView::editorOpened, this, &GridKeys::watchEditor);
}

void GridKeys::watchEditor(QWidget *editor)
{
    // Installed after the delegate's own filter, so asked before it; the
    // inner line edit of a composite editor gets the keys first.
    editor->installEventFilter(this);
    for (QWidget *child : editor->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool GridKeys::eventFilter(QObject *watched, QEvent *event)
{
    // The Menu key, where the desktop turns it into a menu request of its
    // own: the current column's header menu, as the key gives it elsewhere.
    if (event->type() == QEvent::ContextMenu && watched == m_view
        && static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (!QApplication::activePopupWidget())
            m_columnMenu->showForCurrent();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    QWidget *focus = QApplication::focusWidget();
    QWidget *editor = m_view->indexWidget(m_view->currentIndex());
    const auto inside = [](QWidget *outer, QWidget *w) {
        return outer && w && (w == outer || outer->isAncestorOf(w));
    };
    if (watched == m_view) {
        // Keys that reach the rows from the filter row or the find bar are theirs.
        if (focus != m_view && !inside(m_view->viewport(), focus))
            return false;
    } else if (!inside(editor, qobject_cast<QWidget *>(watched))) {
        return false; // an editor on its way out
    }
    return handleKey(static_cast<QKeyEvent *>(event), inside(editor, focus) ? editor : nullptr);
}

bool GridKeys::navigatorAllows(int button) const
{
    return m_grid->navigator()->button(Navigator::Button(button))->isEnabled();
}

bool GridKeys::handleKey(QKeyEvent *key, QWidget *editor)
{
    const int k = key->key();
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (k == Qt::Key_Tab || k == Qt::Key_Backtab)
        return handleTab(k == Qt::Key_Tab && !(mods & Qt::ShiftModifier), mods, editor);
    if (handleShortcut(k, mods))
        return true;
    if (const std::optional<bool> done = handleRowKey(k, mods, editor))
        return *done;
    return handleDropDownKey(k, mods, editor);
}

bool GridKeys::handleShortcut(int k, Qt::KeyboardModifiers mods)
{
    if (k == Qt::Key_S && mods == Qt::ControlModifier) {
        // Saves the row being typed and stays on it.
        const DataSet *ds = m_grid->dataSet();
        if (ds && ds->isEditing())
            m_grid->recordActions()->postEdit();
        return true;
    }
    if (k == Qt::Key_F && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        m_filters->focusCell(-1);
        return true;
    }
    if ((k == Qt::Key_Menu && mods == Qt::NoModifier) || (k == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        m_columnMenu->showForCurrent();
        return true;
    }
    if (k == Qt::Key_F6 && mods == Qt::NoModifier) {
        m_grid->commitEditor();
        m_grid->navigator()->focusFirstButton();
        return true;
    }
    return false;
}

bool GridKeys::handleTab(bool forward, Qt::KeyboardModifiers mods, QWidget *editor)
{
    if (mods & Qt::ControlModifier) {
        // Leaving the grid hands an open editor's text to its row (the grid
        // sees the focus go).
        if (QWidget *to = nextStop(forward))
            to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (mods & Qt::AltModifier)
        return false;
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid() && m_view->neighbourCell(current, forward).isValid())
        return false; // the view moves on, posting a row it leaves
    return stayAtEdge(editor);
}

std::optional<bool> GridKeys::handleRowKey(int k, Qt::KeyboardModifiers mods, QWidget *editor)
{
    // As the navigator's buttons: what they would refuse, the keys do too.
    // A detail still gathering its master's moves (a key held on the
    // master) reads them first, as a click would find them read.
    const bool insert = k == Qt::Key_Insert && mods == Qt::NoModifier;
    const bool remove = k == Qt::Key_Delete && mods == Qt::ControlModifier;
    if ((insert || remove) && m_grid->dataSet())
        guarded([this] { m_grid->dataSet()->link().catchUp(); });
    if (insert) {
        if (navigatorAllows(Navigator::Insert))
            m_grid->recordActions()->insertRecord();
        return true;
    }
    if (remove) {
        if (navigatorAllows(Navigator::Delete))
            m_grid->recordActions()->deleteRecords();
        else if (m_grid->rowSync()->isOnGroupRow())
            reportError(QStringLiteral("Randul ales este un rand de grup: alegeti randul de sters."));
        return true;
    }
    if (k == Qt::Key_Escape && mods == Qt::NoModifier && !editor) {
        // An editor's Escape gives its cell back; with none open, the row's
        // edit is given up (a new row disappears).
        const DataSet *ds = m_grid->dataSet();
        if (!ds || !ds->isEditing())
            return false; // a dialog's Escape closes it
        m_grid->recordActions()->cancelEdit();
        return true;
    }
    return std::nullopt;
}

bool GridKeys::handleDropDownKey(int k, Qt::KeyboardModifiers mods, QWidget *editor)
{
    const bool ctrlEnter = (k == Qt::Key_Return || k == Qt::Key_Enter) && mods == Qt::ControlModifier;
    const bool dropKey = (k == Qt::Key_F4 && mods == Qt::NoModifier)
                         || (k == Qt::Key_Down && mods == Qt::AltModifier);
    if (!ctrlEnter && !dropKey)
        return false;
    if (editor) {
        // Drop-downs and calendars open on F4 and Alt+Down by themselves.
        if (!qobject_cast<ButtonEdit *>(editor) && !ctrlEnter)
            return false;
        if (!qobject_cast<ButtonEdit *>(editor) && !hasDropDown())
            return false;
        openDropDown(editor);
        return true;
    }
    if (!hasDropDown())
        return false;
    // Opened as F2 opens it: a row that refuses the edit says why, once.
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(m_view, &f2);
    if (QWidget *opened = m_view->indexWidget(m_view->currentIndex()))
        openDropDown(opened);
    return true;
}

bool GridKeys::stayAtEdge(QWidget *editor)
{
    // Past the last cell of the last row (or before the first) the cell
    // stays and the row is posted, as leaving it would: the keyboard's way
    // to save a row that has no row to move to.
    const auto post = [grid = m_grid] {
        DataSet *ds = grid->dataSet();
        if (ds && ds->isEditing())
            grid->recordActions()->postEdit();
    };
    if (editor && QApplication::focusWidget() == editor) {
        // The editor's own Tab hands its text over and closes it, or keeps
        // it open when the text is refused (a date that is no date): the
        // row is posted once it has closed.
        QPointer<GridView> grid = m_grid;
        QTimer::singleShot(0, m_grid, [grid, post] {
            if (grid && !grid->view()->indexWidget(grid->view()->currentIndex()))
                post();
        });
        return false;
    }
    m_grid->commitEditor();
    post();
    return true;
}

bool GridKeys::hasDropDown() const
{
    QAbstractItemDelegate *d = m_view->itemDelegateForColumn(m_view->currentIndex().column());
    return m_view->currentIndex().isValid()
           && (qobject_cast<EllipsisDelegate *>(d) || qobject_cast<BytesDelegate *>(d)
               || qobject_cast<MemoDelegate *>(d) || qobject_cast<ComboDelegate *>(d)
               || qobject_cast<DateDelegate *>(d) || qobject_cast<TimestampDelegate *>(d));
}

void GridKeys::openDropDown(QWidget *editor)
{
    if (auto *b = qobject_cast<ButtonEdit *>(editor)) {
        // As a click on the button, once this key is done: the handler may
        // show a modal window.
        QToolButton *button = b->button();
        if (button->isEnabled())
            QTimer::singleShot(0, button, [button] {
                if (button->isEnabled() && button->isVisible())
                    button->click();
            });
        return;
    }
    // Drop-down lists and calendars open on F4.
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &f4);
}

QWidget *GridKeys::nextStop(bool forward) const
{
    // The window's grids and its other Tab controls, in tab order; a grid
    // counts once, by its rows.
    QWidget *window = m_grid->window();
    QList<QWidget *> stops;
    QWidget *w = window;
    for (int guard = 0; guard < 10000; ++guard) {
        w = w->nextInFocusChain();
        if (!w || w == window)
            break;
        if (!w->isVisibleTo(window) || !w->isEnabled())
            continue;
        GridView *grid = nullptr;
        for (QWidget *p = w; p && p != window; p = p->parentWidget())
            if ((grid = qobject_cast<GridView *>(p)))
                break;
        if (grid) {
            if (w == grid->view() && !stops.contains(grid))
                stops << grid;
        } else if (w->focusPolicy() & Qt::TabFocus) {
            stops << w;
        }
    }
    const int at = int(stops.indexOf(m_grid));
    if (at < 0)
        return nullptr;
    const auto rows = [](QWidget *stop) -> QWidget * {
        auto *grid = qobject_cast<GridView *>(stop);
        return grid ? grid->view() : nullptr;
    };
    const int step = forward ? 1 : -1;
    const int n = int(stops.size());
    for (int i = at + step; i >= 0 && i < n; i += step)
        if (QWidget *v = rows(stops[i]))
            return v;
    // Past the last grid: the window's other controls, then the grids again.
    for (int i = forward ? 0 : n - 1; i >= 0 && i < n; i += step)
        if (!rows(stops[i]))
            return stops[i];
    QWidget *wrapped = rows(stops[forward ? 0 : n - 1]);
    return wrapped == m_view ? nullptr : wrapped;
}
