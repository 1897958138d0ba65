#pragma once

#include "data/value.h"

#include <QModelIndex>
#include <functional>
#include <vector>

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
    // A group's values, from the top level down to it.
    using Path = std::vector<Value>;
    // Visits the group rows under parent with the path of the groups above;
    // goes into a group only when visit says so (having added its value).
    void walk(const QModelIndex &parent, Path &path,
              const std::function<bool(const QModelIndex &, Path &)> &visit) const;
    bool wasOpen(const Path &path) const;

    QTreeView *m_view;
    PresentationModel *m_presentation;
    std::vector<Path> m_open; // the groups open before a rebuild, sorted
    bool m_anyOpened = false; // since the last rebuild
};
