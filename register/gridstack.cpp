#include "register/gridstack.h"

#include "desktop/screenfit.h"
#include "grid/filterheader.h"
#include "grid/gridview.h"
#include "grid/presentationmodel.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace {
constexpr int gridGap = 6; // the splitters' handles
} // namespace

GridStack::GridStack(QWidget *window, const QList<StackPane> &panes, const Design &design)
    : QObject(window), m_window(window), m_stackPanes(panes), m_design(design)
{
    m_splitter = new QSplitter(Qt::Vertical, window);
    m_splitter->setObjectName(QStringLiteral("splitterGrids"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(gridGap);
    for (const StackPane &p : panes)
        m_panes << buildPane(p);
    // On a small screen every grid still shows a row: nothing of a grid
    // asks for more height than its headers, one row and a scroll bar.
    const int row = gridRowHeight();
    const int scrollBar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const StackPane &p : panes)
        p.grid->view()->setMinimumHeight(p.grid->header()->sizeHint().height() + row + scrollBar);
    m_splitter->addWidget(m_panes[0]);
    buildTabs();
    addShortcuts();
    addTabCycling();
}

QWidget *GridStack::buildPane(const StackPane &pane)
{
    auto *p = new QWidget(m_window);
    auto *v = new QVBoxLayout(p);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QWidget *head = nullptr;
    if (pane.headHeight > 0) {
        head = new QWidget(p);
        head->setFixedHeight(pane.headHeight);
        for (const auto &[w, at] : pane.above) {
            w->setParent(head);
            w->move(at);
        }
        v->addWidget(head);
    }
    // They also sit beside the tabs, where a layout would size them anew.
    if (pane.tabButton)
        pane.tabButton->setFixedSize(pane.tabButton->size());
    m_heads << head;
    v->addWidget(pane.grid, 1);
    return p;
}

void GridStack::buildTabs()
{
    m_tabs = new QTabWidget(m_window);
    m_tabs->setObjectName(QStringLiteral("tabDetails"));
    m_tabs->hide();
    m_tabButtons = new QWidget(m_tabs);
    auto *buttons = new QHBoxLayout(m_tabButtons);
    buttons->setContentsMargins(0, 0, 0, 2);
    m_tabs->setCornerWidget(m_tabButtons, Qt::TopRightCorner);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { updateTabs(); });
    // The tabs carry their lists' row counts, shown or not.
    for (int i = 1; i < m_stackPanes.size(); ++i) {
        PresentationModel *m = m_stackPanes[i].grid->presentationModel();
        connect(m, &QAbstractItemModel::modelReset, this, &GridStack::updateTabs);
        connect(m, &QAbstractItemModel::layoutChanged, this, &GridStack::updateTabs);
        connect(m, &QAbstractItemModel::rowsInserted, this, &GridStack::updateTabs);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &GridStack::updateTabs);
    }
}

void GridStack::addShortcuts()
{
    for (int i = 0; i < m_stackPanes.size(); ++i) {
        auto *go = new QAction(m_window);
        go->setObjectName(QStringLiteral("showGrid%1").arg(i + 1));
        go->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)));
        connect(go, &QAction::triggered, this, [this, g = m_stackPanes[i].grid] { showGrid(g); });
        m_window->addAction(go);
    }
    for (auto [key, rows] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}}) {
        auto *move = new QAction(m_window);
        move->setObjectName(rows < 0 ? QStringLiteral("splitterUp") : QStringLiteral("splitterDown"));
        move->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key));
        connect(move, &QAction::triggered, this, [this, rows = rows] { moveSplitter(rows); });
        m_window->addAction(move);
    }
}

void GridStack::addTabCycling()
{
    // With the tabs, Ctrl+Tab still goes through the grids in order,
    // bringing the next one's tab forward; past them (and in the stack) the
    // grids' own keys decide.
    for (bool forward : {true, false}) {
        auto *next = new QAction(m_window);
        next->setObjectName(forward ? QStringLiteral("nextGrid") : QStringLiteral("previousGrid"));
        if (forward)
            next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
        else
            next->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
        next->setEnabled(false); // while stacked
        connect(next, &QAction::triggered, this, [this, forward, next] { cycleGrids(forward, next); });
        m_window->addAction(next);
        m_cycling << next;
    }
}

void GridStack::cycleGrids(bool forward, QAction *shortcut)
{
    QWidget *focus = QApplication::focusWidget();
    const int n = int(m_stackPanes.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (focus && m_stackPanes[i].grid->isAncestorOf(focus))
            at = i;
    const int to = at + (forward ? 1 : -1);
    if (at >= 0 && to >= 0 && to < n) {
        showGrid(m_stackPanes[to].grid);
    } else if (focus) {
        // Handed on as typed, past this shortcut.
        QKeyEvent key(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                      forward ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        shortcut->setEnabled(false);
        QCoreApplication::sendEvent(focus, &key);
        shortcut->setEnabled(m_tabbed);
    }
}

void GridStack::arrange(bool tabbed)
{
    if (tabbed == m_tabbed && m_splitter->count() > 1)
        return;
    if (m_splitter->count() > 1)
        m_splits[m_tabbed] = m_splitter->saveState();
    m_tabbed = tabbed;
    // Moving panes about must not leave the keyboard nowhere.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && m_window->isAncestorOf(focus);
    if (tabbed) {
        for (int i = 1; i < m_panes.size(); ++i) {
            if (m_heads[i])
                m_heads[i]->hide(); // the tab names the list
            m_tabs->addTab(m_panes[i], QString());
            if (m_stackPanes[i].tabButton)
                m_tabButtons->layout()->addWidget(m_stackPanes[i].tabButton);
        }
        m_splitter->addWidget(m_tabs);
        m_tabs->show();
    } else {
        m_tabs->hide();
        m_tabs->setParent(m_window);
        while (m_tabs->count() > 0)
            m_tabs->removeTab(0);
        for (int i = 1; i < m_panes.size(); ++i)
            for (const auto &[w, at] : m_stackPanes[i].above)
                if (w == m_stackPanes[i].tabButton) {
                    w->setParent(m_heads[i]);
                    w->move(at);
                }
        for (int i = 1; i < m_panes.size(); ++i) {
            m_splitter->addWidget(m_panes[i]);
            if (m_heads[i])
                m_heads[i]->show();
            m_panes[i]->show();
        }
        for (const StackPane &p : m_stackPanes)
            if (p.tabButton)
                p.tabButton->show();
    }
    // A taller window gives its height to the first grid.
    for (int i = 0; i < m_splitter->count(); ++i) {
        m_splitter->setStretchFactor(i, i == 0 ? 1 : 0);
        if (i > 0)
            m_splitter->handle(i)->setToolTip(
                QStringLiteral("Trageti pentru a schimba inaltimea listelor; de la tastatura: "
                               "Ctrl+Shift+Sus si Ctrl+Shift+Jos, in lista in care lucrati"));
    }
    for (QAction *a : std::as_const(m_cycling))
        a->setEnabled(tabbed);
    updateTabs();
    restoreOrSplit();
    if (hadFocus && !focus->isVisible())
        m_stackPanes[0].grid->view()->setFocus();
}

void GridStack::restoreOrSplit()
{
    if (m_splits[m_tabbed].isEmpty() || !m_splitter->restoreState(m_splits[m_tabbed]))
        splitGrids();
}

void GridStack::updateTabs()
{
    if (!m_tabbed)
        return;
    for (int i = 1; i < m_stackPanes.size(); ++i) {
        const int rows = m_stackPanes[i].grid->presentationModel()->presentedRowCount();
        m_tabs->setTabText(i - 1, QStringLiteral("%1 (%2)").arg(m_stackPanes[i].caption->text()).arg(rows));
        m_tabs->setTabToolTip(i - 1, QStringLiteral("Alt+%1 arata lista si o face activa").arg(i + 1));
    }
    QWidget *current = m_tabs->currentWidget();
    for (int i = 1; i < m_stackPanes.size(); ++i)
        if (m_stackPanes[i].tabButton)
            m_stackPanes[i].tabButton->setVisible(current == m_panes[i]);
    // The tabs make room for the button now shown beside them.
    m_tabButtons->adjustSize();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_tabs, &relayout);
}

void GridStack::showGrid(GridView *grid)
{
    for (int i = 1; i < m_panes.size() && m_tabbed; ++i)
        if (m_panes[i]->isAncestorOf(grid))
            m_tabs->setCurrentWidget(m_panes[i]);
    grid->view()->setFocus(Qt::ShortcutFocusReason);
}

void GridStack::moveSplitter(int rows)
{
    const int n = m_splitter->count();
    if (n < 2)
        return;
    // The pane with the keyboard; the first when it is elsewhere.
    QWidget *focus = QApplication::focusWidget();
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (focus && m_splitter->widget(i)->isAncestorOf(focus))
            at = i;
    const int upper = at < n - 1 ? at : at - 1; // the separator below it, or above the last
    QList<int> sizes = m_splitter->sizes();
    const int step = qBound(paneLeast(upper) - sizes[upper], rows * gridRowHeight(),
                            sizes[upper + 1] - paneLeast(upper + 1));
    if (step == 0)
        return;
    sizes[upper] += step;
    sizes[upper + 1] -= step;
    m_splitter->setSizes(sizes);
}

int GridStack::gridRowHeight() const
{
    const QTreeView *view = m_stackPanes[0].grid->view();
    const int h = view->sizeHintForRow(0);
    return h > 0 ? h : qMax(view->fontMetrics().height() + 6, 20);
}

int GridStack::paneLeast(int pane) const
{
    // From the layouts' least sizes, whichever arrangement the pane is in:
    // the grid's parts with one row, and the labels above it when stacked.
    QWidget *w = m_splitter->widget(pane);
    return qMax(w->minimumHeight(), w->minimumSizeHint().height());
}

bool GridStack::stackFits() const
{
    const QScreen *s = m_window->screen();
    if (!s)
        return true;
    const int room = s->availableGeometry().height() - windowFrame(m_window).height();
    if (room >= m_design.windowHeight)
        return true;
    // The stack at its least: every other grid with its labels and one row,
    // and the rest of the window's height to the first.
    int others = 0;
    for (int i = 1; i < m_stackPanes.size(); ++i)
        others += m_stackPanes[i].headHeight + m_stackPanes[i].grid->minimumSizeHint().height();
    const int outside = m_design.outside + int(m_stackPanes.size() - 1) * m_splitter->handleWidth();
    const int first = room - outside - others;
    return first >= m_stackPanes[0].grid->minimumSizeHint().height() + 7 * gridRowHeight();
}

void GridStack::chooseArrangement()
{
    arrange(!stackFits());
}

void GridStack::followScreen()
{
    QWindow *w = m_window->windowHandle();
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
            keepOnScreen(m_window);
        });
    chooseArrangement();
}

void GridStack::splitGrids()
{
    if (m_window->layout())
        m_window->layout()->activate();
    const int n = m_splitter->count();
    const int total = m_splitter->height() - (n - 1) * m_splitter->handleWidth();
    if (!m_tabbed) {
        int designedSum = 0;
        for (int d : m_design.heights)
            designedSum += d;
        if (total >= designedSum) {
            QList<int> sizes = m_design.heights;
            sizes[0] += total - designedSum;
            m_splitter->setSizes(sizes);
            return;
        }
    }
    // Less room than designed: the first grid keeps about ten rows while the
    // others keep at least two each; below that all shrink alike, each
    // grid still showing a row.
    const int row = gridRowHeight();
    QList<int> sizes;
    int left = total;
    for (int i = 0; i < n; ++i) {
        sizes << paneLeast(i);
        left -= sizes[i];
    }
    // What is left goes first to the first grid's ten rows, then to the
    // others' second rows, then to the first again.
    for (int i = 0; i < n; ++i) {
        const int wanted = paneLeast(i) + (i == 0 ? 9 : 1) * row;
        const int extra = qBound(0, wanted - sizes[i], qMax(0, left));
        sizes[i] += extra;
        left -= extra;
    }
    sizes[0] += qMax(0, left);
    m_splitter->setSizes(sizes);
}

QByteArray GridStack::splits(bool tabbed)
{
    m_splits[m_tabbed] = m_splitter->saveState();
    return m_splits[tabbed];
}

void GridStack::restoreSplits(const QByteArray &stacked, const QByteArray &tabbed, int tab)
{
    m_splits[false] = stacked;
    m_splits[true] = tabbed;
    if (m_tabbed && tab >= 0 && tab < m_tabs->count())
        m_tabs->setCurrentIndex(tab);
    restoreOrSplit();
}
