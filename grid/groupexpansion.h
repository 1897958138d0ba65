#pragma once

#include <QModelIndex>
#include <QStringList>
#include <functional>

class PresentationModel;
class QTreeView;

// Which groups of a grouped grid are open. Before the rows are rebuilt (a
// re-read, a filter, a new order) the open groups are remembered by their
// path of values, and afterwards the same groups are opened again. Group
// rows show their text across the row: only the rows in sight are told so.
class GroupExpansion
{
public:
    GroupExpansion(QTreeView *view, PresentationModel *presentation);

    void remember();
    void restore();
    // A new grouping: nothing of the old one applies.
    void forget() { m_open.clear(); }
    // Called before each paint.
    void spanRowsInSight();

private:
    // Visits the group rows under parent with their paths; goes into a group
    // only when visit says so.
    void walk(const QModelIndex &parent, const QString &path,
              const std::function<bool(const QModelIndex &, const QString &)> &visit) const;

    QTreeView *m_view;
    PresentationModel *m_presentation;
    QStringList m_open; // paths of the groups open before a rebuild
};
