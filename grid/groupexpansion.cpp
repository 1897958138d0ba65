#include "grid/groupexpansion.h"

#include "grid/presentationmodel.h"

#include <QTreeView>

GroupExpansion::GroupExpansion(QTreeView *view, PresentationModel *presentation)
    : m_view(view), m_presentation(presentation)
{
}

void GroupExpansion::walk(const QModelIndex &parent, const QString &path,
                          const std::function<bool(const QModelIndex &, const QString &)> &visit) const
{
    for (int r = 0; r < m_presentation->rowCount(parent); ++r) {
        const QModelIndex i = m_presentation->index(r, 0, parent);
        if (!m_presentation->isGroupRow(i))
            return; // data rows follow the groups of a level
        // The group's name alone: the count shown with it changes.
        const QString p = path + u'\x1f' + i.data(Qt::EditRole).toString();
        if (visit(i, p))
            walk(i, p, visit);
    }
}

void GroupExpansion::remember()
{
    // Shown empty for a moment (rows read again, worked out in pieces):
    // what was open before is still what to open afterwards.
    if (m_presentation->rowCount() == 0 && !m_open.isEmpty())
        return;
    m_open.clear();
    if (m_presentation->groupColumns().isEmpty())
        return;
    walk({}, QString(), [this](const QModelIndex &i, const QString &path) {
        if (!m_view->isExpanded(i))
            return false;
        m_open << path;
        return true;
    });
}

void GroupExpansion::restore()
{
    if (m_presentation->groupColumns().isEmpty() || m_open.isEmpty())
        return;
    walk({}, QString(), [this](const QModelIndex &i, const QString &path) {
        if (!m_open.contains(path))
            return false;
        m_view->expand(i);
        return true;
    });
}

void GroupExpansion::spanRowsInSight()
{
    // One span per group would cost a persistent index each, hundreds of
    // thousands of them at a million rows.
    if (m_presentation->groupColumns().isEmpty())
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
