#include "grid/groupexpansion.h"

#include "grid/presentationmodel.h"

#include <QTreeView>
#include <algorithm>

GroupExpansion::GroupExpansion(QTreeView *view, PresentationModel *presentation)
    : m_view(view), m_presentation(presentation)
{
}

void GroupExpansion::walk(const QModelIndex &parent, Path &path,
                          const std::function<bool(const QModelIndex &, const Path &)> &visit) const
{
    for (int r = 0; r < m_presentation->rowCount(parent); ++r) {
        const QModelIndex i = m_presentation->index(r, 0, parent);
        if (!m_presentation->isGroupRow(i))
            return; // data rows follow the groups of a level
        // By value, not caption: the count changes, and values that show
        // alike (null and empty text, times to the second) are other groups.
        path.push_back(m_presentation->groupValue(i));
        if (visit(i, path))
            walk(i, path, visit);
        path.pop_back();
    }
}

bool GroupExpansion::wasOpen(const Path &path) const
{
    // Groups are case-blind, and so is Value::compare.
    return std::any_of(m_open.begin(), m_open.end(), [&](const Path &open) {
        return std::equal(open.begin(), open.end(), path.begin(), path.end(),
                          [](const Value &a, const Value &b) { return Value::compare(a, b) == 0; });
    });
}

void GroupExpansion::remember()
{
    // Shown empty for a moment (rows read again, worked out in pieces):
    // what was open before is still what to open afterwards.
    if (m_presentation->rowCount() == 0 && !m_open.empty())
        return;
    m_open.clear();
    if (m_presentation->settings().groupColumns.isEmpty())
        return;
    Path path;
    walk({}, path, [this](const QModelIndex &i, const Path &p) {
        if (!m_view->isExpanded(i))
            return false;
        m_open.push_back(p);
        return true;
    });
}

void GroupExpansion::restore()
{
    if (m_presentation->settings().groupColumns.isEmpty() || m_open.empty())
        return;
    Path path;
    walk({}, path, [this](const QModelIndex &i, const Path &p) {
        if (!wasOpen(p))
            return false;
        m_view->expand(i);
        return true;
    });
}

void GroupExpansion::spanRowsInSight()
{
    // One span per group would cost a persistent index each, hundreds of
    // thousands of them at a million rows.
    if (m_presentation->settings().groupColumns.isEmpty())
        return;
    const int bottom = m_view->viewport()->height();
    QModelIndex i = m_view->indexAt(QPoint(1, 1));
    for (i = i.siblingAtColumn(0); i.isValid(); i = m_view->indexBelow(i)) {
        if (m_view->visualRect(i).top() > bottom)
            break;
        if (m_presentation->isGroupRow(i) && !m_view->isFirstColumnSpanned(i.row(), i.parent()))
            m_view->setFirstColumnSpanned(i.row(), i.parent(), true);
    }
}
