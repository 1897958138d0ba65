#pragma once

#include "grid/gridlayout.h"

#include <QObject>

class ColumnLayout;
class FindController;
class Grouping;

// The layout the user makes of a grid as a whole: the columns as arranged
// (ColumnLayout) and the grouping, kept between runs and put back to the
// owner's design; the find looks again when the shown columns change.
class GridArrangement : public QObject
{
    Q_OBJECT
public:
    GridArrangement(ColumnLayout *columns, Grouping *grouping, FindController *find,
                    QObject *parent);

    // The layout the user made, and the one the owner designed (order,
    // widths and shown columns as set before the first of these calls, no
    // grouping). Columns the grid does not have are passed over.
    void keepDesign();
    GridLayoutState state() const;
    void applyState(const GridLayoutState &state);
    void restoreDesign();
    void hideColumn(const QString &column);
    void showColumn(const QString &column);

private:
    ColumnLayout *m_columns;
    Grouping *m_grouping;
    FindController *m_find;
};
