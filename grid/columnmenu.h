#pragma once

#include <QObject>

class ColumnLayout;
class FilterControl;
class FilterHeader;
class GridView;
class PresentationModel;
class QMenu;
class QPoint;

// A column header's menu: sorting, grouping, the column's filter and those
// of grouped columns, and the layout's entries; from the keyboard (the Menu
// key, Shift+F10) under the current column, with the rows' entries after.
class ColumnMenu : public QObject
{
    Q_OBJECT
public:
    ColumnMenu(GridView *grid, FilterHeader *header, PresentationModel *presentation,
               ColumnLayout *layout, FilterControl *filters);

    void popup(int logical, const QPoint &globalPos, bool withRowActions);
    // The current column's menu, as a right click on its header opens it.
    void showForCurrent();

private:
    void addSortEntries(QMenu *menu, int logical);
    void addGroupEntries(QMenu *menu, int logical);
    void addFilterEntries(QMenu *menu, int logical);

    GridView *m_grid;
    FilterHeader *m_header;
    PresentationModel *m_presentation;
    ColumnLayout *m_layout;
    FilterControl *m_filters;
};
