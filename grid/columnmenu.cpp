/*
 * Builds a column header's popup menu from sorting, grouping, filter and layout entries. It opens
 * either for a right click, which ColumnLayout passes on through menuRequested, or from the
 * keyboard through showForCurrent. Each entry is a lambda connected on a new QMenu that deletes
 * itself when closed, so no menu state is kept between openings. Sorting goes through the header's
 * sort indicator, grouping through the grid's grouping, filters through FilterControl, and the
 * layout adds its own entries last. Only the keyboard path appends the rows' actions and
 * preselects the first entry.
 */
#include "grid/columnmenu.h"

#include "data/dataset.h"
#include "grid/columnlayout.h"
#include "grid/filtercontrol.h"
#include "grid/filterheader.h"
#include "grid/groupbybox.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/rowsync.h"
#include "grid/presentationmodel.h"

#include <QMenu>
#include <QTreeView>

ColumnMenu::ColumnMenu(GridView *grid, FilterHeader *header, PresentationModel *presentation,
                       ColumnLayout *layout, FilterControl *filters)
    : QObject(grid), m_grid(grid), m_header(header), m_presentation(presentation),
      m_layout(layout), m_filters(filters)
{
    // Installing this hook replaces the layout's own short menu with the full one; false keeps the
    // rows' actions off a menu opened by the mouse.
    m_layout->menuRequested = [this](int logical, const QPoint &at) { popup(logical, at, false); };
}

void ColumnMenu::showForCurrent()
{
    // A negative keyboard column means there is no column to open the menu under.
    const int column = m_grid->rowSync()->keyboardColumn();
    if (column < 0)
        return;
    m_grid->commitEditor();
    // The menu is anchored 8 pixels into the column's section and kept within the viewport. For
    // example, in a 500-pixel viewport a section starting at -100 gives x = 0, and one starting at
    // 600 gives 492.
    const int x = qBound(0, m_header->sectionViewportPosition(column) + 8,
                         qMax(0, m_header->viewport()->width() - 8));
    // The point is taken at the header's bottom edge and mapped to the screen, since popup expects
    // global coordinates.
    popup(column, m_header->viewport()->mapToGlobal(QPoint(x, m_header->height())), true);
}

void ColumnMenu::popup(int logical, const QPoint &globalPos, bool withRowActions)
{
    // Without a data set there are no fields to name the entries by.
    if (!m_grid->dataSet())
        return;
    auto *menu = new QMenu(m_grid);
    menu->setObjectName(QStringLiteral("headerMenu"));
    // Nothing else keeps the menu, so it frees itself and its actions once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addSortEntries(menu, logical);
    // Grouping entries are offered only while the group-by box is shown.
    if (!m_grid->groupByBox()->isHidden())
        addGroupEntries(menu, logical);
    addFilterEntries(menu, logical);
    menu->addSeparator();
    m_layout->addMenuEntries(menu, logical);
    const QList<QAction *> rowActions = m_grid->view()->actions();
    if (withRowActions && !rowActions.isEmpty()) {
        // What the rows' own menu offers, since this key opens no other.
        menu->addSeparator();
        menu->addActions(rowActions);
    }
    menu->popup(globalPos);
    // From the keyboard the first entry is chosen already.
    if (withRowActions && !menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().first());
}

// logical -1 (no column) leaves only the entry that clears sorting.
void ColumnMenu::addSortEntries(QMenu *menu, int logical)
{
    // Returns a slot that holds its own column and order by value, so each action sorts as it was
    // built.
    const auto sort = [this](int column, Qt::SortOrder order) {
        return [this, column, order] { m_header->setSortIndicator(column, order); };
    };
    if (logical >= 0) {
        connect(menu->addAction(QStringLiteral("Sorteaza crescator")), &QAction::triggered, this,
                sort(logical, Qt::AscendingOrder));
        connect(menu->addAction(QStringLiteral("Sorteaza descrescator")), &QAction::triggered, this,
                sort(logical, Qt::DescendingOrder));
    }
    // A sortColumn of 0 or more means a sort is in force, the only case where clearing it changes
    // anything.
    if (m_presentation->settings().sortColumn >= 0)
        connect(menu->addAction(QStringLiteral("Fara sortare")), &QAction::triggered, this,
                sort(-1, Qt::AscendingOrder));
}

void ColumnMenu::addGroupEntries(QMenu *menu, int logical)
{
    const DataSet *ds = m_grid->dataSet();
    menu->addSeparator();
    const QStringList grouped = m_grid->grouping()->groupedColumns();
    // With logical -1 the name stays empty, and only the ungroup entries are added.
    const QString name = logical >= 0 ? ds->fields().at(logical).name : QString();
    if (logical >= 0 && !grouped.contains(name))
        connect(menu->addAction(QStringLiteral("Grupeaza dupa \"%1\"").arg(name)), &QAction::triggered,
                this, [this, name] {
                    // Rereads the grouping when the entry is chosen rather than at opening, so a
                    // change made in between is not undone; the check skips a column grouped
                    // meanwhile.
                    QStringList g = m_grid->grouping()->groupedColumns();
                    if (!g.contains(name))
                        m_grid->grouping()->groupBy(g << name);
                });
    for (const QString &c : grouped)
        connect(menu->addAction(QStringLiteral("Anuleaza gruparea dupa \"%1\"").arg(c)),
                &QAction::triggered, this, [this, c] {
                    // Removes only c from the current list, keeping the other grouped columns in
                    // their order.
                    QStringList g = m_grid->grouping()->groupedColumns();
                    g.removeAll(c);
                    m_grid->grouping()->groupBy(g);
                });
}

void ColumnMenu::addFilterEntries(QMenu *menu, int logical)
{
    // The column's own cell, and those of grouped columns, which have no
    // cell in sight.
    const DataSet *ds = m_grid->dataSet();
    menu->addSeparator();
    // The text after the tab shows the shortcut beside the entry.
    if (logical >= 0 && m_grid->header()->isFilterRowVisible())
        connect(menu->addAction(QStringLiteral("Filtreaza coloana \"%1\"\tCtrl+Shift+F")
                                    .arg(ds->fields().at(logical).name)),
                &QAction::triggered, this, [this, logical] { m_filters->focusCell(logical); });
    // The column under the menu first, then each grouped column in the presentation's group order.
    QList<int> filtered;
    if (logical >= 0)
        filtered << logical;
    filtered += m_presentation->settings().groupColumns;
    // A clear entry appears only for columns whose filter-row text is not empty.
    for (int c : filtered)
        if (!m_presentation->filterRowText(c).isEmpty())
            connect(menu->addAction(QStringLiteral("Sterge filtrul coloanei \"%1\"").arg(ds->fields().at(c).name)),
                    &QAction::triggered, this, [this, c] { m_filters->clear(c); });
}
