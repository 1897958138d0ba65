#include "grid/groupexpansion.h"

#include "grid/presentationmodel.h"

#include <QTreeView>
#include <algorithm>
#include <utility>

GroupExpansion::GroupExpansion(QTreeView *view, PresentationModel *presentation)
    : m_view(view), m_presentation(presentation)
{
    // Every way a group opens (a click, a key, "expand all", restore) says so.
    QObject::connect(view, &QTreeView::expanded, view, [this] { m_anyOpened = true; });
}

namespace {
// Groups are case-blind, and so is Value::compare.
bool pathBefore(const std::vector<Value> &a, const std::vector<Value> &b)
{
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const Value &x, const Value &y) { return Value::compare(x, y) < 0; });
}
} // namespace

void GroupExpansion::walk(const QModelIndex &parent, Path &path,
                          const std::function<bool(const QModelIndex &, Path &)> &visit) const
{
    // visit adds the group's value to the path when it needs it.
    const size_t depth = path.size();
    for (int r = 0; r < m_presentation->rowCount(parent); ++r) {
        const QModelIndex i = m_presentation->index(r, 0, parent);
        if (!m_presentation->isGroupRow(i))
            return; // data rows follow the groups of a level
        if (visit(i, path))
            walk(i, path, visit);
        path.resize(depth);
    }
}

bool GroupExpansion::wasOpen(const Path &path) const
{
    // Sorted as remembered: a grouping by a near-unique column has as many
    // groups as rows, all of them open after "expand all".
    return std::binary_search(m_open.begin(), m_open.end(), path, pathBefore);
}

void GroupExpansion::remember()
{
    // Shown empty for a moment (rows read again, worked out in pieces):
    // what was open before is still what to open afterwards.
    if (m_presentation->rowCount() == 0 && !m_open.empty())
        return;
    m_open.clear();
    // None opened since the last rebuild (which closes them all): the
    // groups, perhaps a million, need not be asked.
    if (m_presentation->settings().groupColumns.isEmpty() || !std::exchange(m_anyOpened, false))
        return;
    // By value, not caption: the count changes, and values that show alike
    // (null and empty text, times to the second) are other groups. Only an
    // open group's value is made.
    Path path;
    walk({}, path, [this](const QModelIndex &i, Path &p) {
        if (!m_view->isExpanded(i))
            return false;
        p.push_back(m_presentation->groupValue(i));
        m_open.push_back(p);
        return true;
    });
    std::sort(m_open.begin(), m_open.end(), pathBefore);
}

void GroupExpansion::restore()
{
    if (m_presentation->settings().groupColumns.isEmpty() || m_open.empty())
        return;
    Path path;
    walk({}, path, [this](const QModelIndex &i, Path &p) {
        p.push_back(m_presentation->groupValue(i));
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
