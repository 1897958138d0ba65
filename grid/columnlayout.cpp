/*
 * Keeps a grid's column layout (widths by lower-cased name, column order and the list of visible
 * columns) and pushes it onto the FilterHeader through apply. The first time applyState,
 * restoreDesign, hide or show runs, keepDesign saves the current widths, order and visibility as
 * the design, and only from then on are the user's resizes and drags copied back into the layout.
 * state and applyState turn the layout into and out of a GridLayoutState. The header's context
 * menu offers hiding, showing and restoring through signals rather than acting itself. An empty
 * visible list means every column shows.
 */
#include "grid/columnlayout.h"

#include "data/dataset.h"
#include "grid/filterheader.h"
#include "grid/presentationmodel.h"

#include <QMenu>

// The grid widget is the QObject parent, so this object lives as long as the grid.
ColumnLayout::ColumnLayout(FilterHeader *header, PresentationModel *presentation, QWidget *grid)
    : QObject(grid), m_header(header), m_presentation(presentation), m_grid(grid)
{
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, &ColumnLayout::showMenu);
    // Once the design is kept, what the user drags and resizes is the layout.
    connect(m_header, &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { keepWidth(logical, size); });
    // Not while the layout itself moves sections along its order.
    connect(m_header, &QHeaderView::sectionMoved, this, &ColumnLayout::takeOrderFromHeader,
            Qt::QueuedConnection);
}

void ColumnLayout::setDataSet(DataSet *dataSet)
{
    // Only stores the data set; the layout reaches the header on the next apply.
    m_dataSet = dataSet;
}

int ColumnLayout::columnIndex(const QString &name) const
{
    // Returns -1 when there is no data set or no such field; callers use this to skip names the
    // data set lacks.
    return m_dataSet ? m_dataSet->fields().indexOf(name) : -1;
}

void ColumnLayout::setWidth(const QString &column, int pixels)
{
    // Widths are keyed by lower-cased name, so lookups ignore letter case; a width for a column
    // not present yet is kept for a later apply.
    m_widths.insert(column.toLower(), pixels);
    const int c = columnIndex(column);
    if (c >= 0)
        m_header->resizeSection(c, pixels);
}

void ColumnLayout::setVisible(const QStringList &columns)
{
    // The visible list also becomes the order, so columns appear in the order given.
    m_visible = columns;
    m_order = columns;
    apply();
}

void ColumnLayout::apply()
{
    const int n = m_presentation->columnCount();
    // Nothing is applied until the header has a section for each presentation column.
    if (m_header->count() != n)
        return;
    QStringList lowered;
    for (const QString &v : std::as_const(m_visible))
        lowered << v.toLower();
    const QList<int> grouped = m_presentation->settings().groupColumns;
    for (int c = 0; c < n; ++c) {
        const QString name = m_dataSet->fields().at(c).name.toLower();
        // A grouped column is hidden even when it is listed as visible.
        const bool shown = (m_visible.isEmpty() || lowered.contains(name)) && !grouped.contains(c);
        m_header->setSectionHidden(c, !shown);
        if (m_widths.contains(name))
            m_header->resizeSection(c, m_widths.value(name));
    }
    int visual = 0;
    for (const QString &name : std::as_const(m_order)) {
        const int c = columnIndex(name);
        if (c < 0)
            continue;
        // Each known name in order moves to the next visual position, and columns not named keep
        // their relative order after them. For order B, A the header shows B, then A, then the
        // rest.
        m_header->moveSection(m_header->visualIndex(c), visual++);
    }
    m_header->adjustEditors();
}

QList<GridColumn> ColumnLayout::visibleColumns() const
{
    QList<GridColumn> out;
    // Walks visual positions, so the list follows the on-screen order and gives each column's
    // logical index, header title and width.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(logical))
            continue;
        out.append({logical, m_presentation->headerData(logical, Qt::Horizontal).toString(),
                    m_header->sectionSize(logical)});
    }
    return out;
}

void ColumnLayout::keepWidth(int logical, int size)
{
    // Ignored before the design is kept, for hidden sections, and for sizes of zero or less, so
    // hiding a column never overwrites its stored width.
    if (!m_hasDesign || !m_dataSet || size <= 0 || m_header->isSectionHidden(logical)
        || logical >= m_dataSet->fields().count())
        return;
    m_widths.insert(m_dataSet->fields().at(logical).name.toLower(), size);
}

void ColumnLayout::takeOrderFromHeader()
{
    // Needs one section per field; the order then lists every field by visual position, hidden
    // ones included.
    if (!m_hasDesign || !m_dataSet || m_header->count() != m_dataSet->fields().count())
        return;
    QStringList order;
    for (int v = 0; v < m_header->count(); ++v)
        order << m_dataSet->fields().at(m_header->logicalIndex(v)).name;
    m_order = order;
}

void ColumnLayout::keepDesign()
{
    // The design is taken once, and later calls keep the first snapshot.
    if (m_hasDesign)
        return;
    m_designedWidths = m_widths;
    m_designedOrder = m_order;
    m_designedVisible = m_visible;
    m_hasDesign = true;
}

GridLayoutState ColumnLayout::state() const
{
    GridLayoutState state;
    // Returns an empty state while the header does not match the data set.
    if (!m_dataSet || m_header->count() != m_dataSet->fields().count())
        return state;
    QStringList shown;
    for (const QString &v : m_visible)
        shown << v.toLower();
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        const QString name = m_dataSet->fields().at(logical).name;
        // A hidden section's size says nothing of its width, so the stored width, or else the
        // header default, is reported.
        const int width = m_header->isSectionHidden(logical)
                              ? m_widths.value(name.toLower(), m_header->defaultSectionSize())
                              : m_header->sectionSize(logical);
        // Visibility follows the layout's list, not the header, so a column hidden only because it
        // is grouped is still saved as visible.
        state.columns.append({name, width, shown.isEmpty() || shown.contains(name.toLower())});
    }
    return state;
}

bool ColumnLayout::applyState(const GridLayoutState &state)
{
    // Taking the snapshot before anything changes keeps the design as it stood before the first
    // restored state.
    keepDesign();
    if (!m_dataSet)
        return false;
    QStringList designedShown;
    for (const QString &v : std::as_const(m_designedVisible))
        designedShown << v.toLower();
    QStringList order, visible;
    QHash<QString, int> widths = m_widths;
    for (const GridLayoutState::Column &c : state.columns) {
        const int index = columnIndex(c.name);
        if (index < 0)
            continue; // a column this version does not have
        const QString name = m_dataSet->fields().at(index).name;
        // A name listed twice keeps its first place.
        if (order.contains(name))
            continue;
        order << name;
        // Widths under 8 pixels are not taken, so the current width stays.
        if (c.width >= 8)
            widths.insert(name.toLower(), c.width);
        if (c.visible)
            visible << name;
    }
    // Columns the layout does not know keep their designed place, after the others.
    for (int i = 0; i < m_dataSet->fields().count(); ++i) {
        const QString name = m_dataSet->fields().at(i).name;
        if (order.contains(name))
            continue;
        order << name;
        if (designedShown.isEmpty() || designedShown.contains(name.toLower()))
            visible << name;
    }
    // If no column would show, the layout is left unchanged.
    if (visible.isEmpty())
        return false; // nothing would show
    m_widths = widths;
    m_order = order;
    m_visible = visible;
    apply();
    return true;
}

void ColumnLayout::restoreDesign()
{
    keepDesign();
    m_widths = m_designedWidths;
    // Columns never given a width are set to the header default, so that any resize made since
    // then is undone too.
    if (m_dataSet)
        for (int i = 0; i < m_dataSet->fields().count(); ++i) // never sized: the header's default
            if (const QString name = m_dataSet->fields().at(i).name.toLower(); !m_widths.contains(name))
                m_widths.insert(name, m_header->defaultSectionSize());
    m_order = m_designedOrder;
    m_visible = m_designedVisible;
    if (m_dataSet && m_designedOrder.size() < m_dataSet->fields().count()) {
        // Columns outside the design go after it, in their own order.
        QStringList order = m_designedOrder;
        // Names are compared without regard to letter case, as the width keys are.
        for (int i = 0; i < m_dataSet->fields().count(); ++i)
            if (!order.contains(m_dataSet->fields().at(i).name, Qt::CaseInsensitive))
                order << m_dataSet->fields().at(i).name;
        m_order = order;
    }
    apply();
}

bool ColumnLayout::hide(const QString &column)
{
    if (!m_dataSet || columnIndex(column) < 0)
        return false;
    keepDesign();
    QStringList visible = m_visible;
    // An empty list means all columns show, so it is expanded to every field before the column is
    // taken out.
    if (visible.isEmpty())
        for (int i = 0; i < m_dataSet->fields().count(); ++i)
            visible << m_dataSet->fields().at(i).name;
    visible.removeIf([&](const QString &v) { return v.compare(column, Qt::CaseInsensitive) == 0; });
    // Hiding the last visible column is refused.
    if (visible.isEmpty())
        return false;
    // The current drag order is read from the header first, because apply reorders the sections by
    // m_order.
    takeOrderFromHeader();
    m_visible = visible;
    apply();
    return true;
}

bool ColumnLayout::show(const QString &column)
{
    const int index = columnIndex(column);
    // There is nothing to do when every column already shows (an empty list) or the column is
    // already listed.
    if (!m_dataSet || index < 0 || m_visible.isEmpty()
        || m_visible.contains(m_dataSet->fields().at(index).name, Qt::CaseInsensitive))
        return false;
    keepDesign();
    takeOrderFromHeader();
    m_visible << m_dataSet->fields().at(index).name;
    apply();
    return true;
}

void ColumnLayout::showMenu(const QPoint &pos)
{
    if (!m_dataSet)
        return;
    const int logical = m_header->logicalIndexAt(pos);
    const QPoint at = m_header->viewport()->mapToGlobal(pos);
    // A set menuRequested callback replaces the built-in menu entirely.
    if (menuRequested) {
        menuRequested(logical, at);
        return;
    }
    auto *menu = new QMenu(m_grid);
    menu->setObjectName(QStringLiteral("headerMenu"));
    // The menu deletes itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addMenuEntries(menu, logical);
    menu->popup(at);
}

void ColumnLayout::addMenuEntries(QMenu *menu, int logical)
{
    if (!m_dataSet)
        return;
    // The hide entry is offered only over a column and only while more than one column shows, so
    // the grid never ends up empty.
    if (logical >= 0 && visibleColumns().size() > 1) {
        const QString name = m_dataSet->fields().at(logical).name;
        connect(menu->addAction(QStringLiteral("Ascunde coloana \"%1\"").arg(name)),
                &QAction::triggered, this, [this, name] { emit hideChosen(name); });
    }
    QMenu *show = menu->addMenu(QStringLiteral("Arata coloana"));
    const QList<int> grouped = m_presentation->settings().groupColumns;
    for (int c = 0; c < m_dataSet->fields().count(); ++c) {
        // Only hidden columns that are not grouped are offered.
        if (!m_header->isSectionHidden(c) || grouped.contains(c))
            continue;
        const QString name = m_dataSet->fields().at(c).name;
        connect(show->addAction(name), &QAction::triggered, this,
                [this, name] { emit showChosen(name); });
    }
    // An empty submenu stays in the menu but is disabled.
    show->setEnabled(!show->isEmpty());
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Revino la aranjarea initiala")), &QAction::triggered,
            this, &ColumnLayout::restoreChosen);
}
