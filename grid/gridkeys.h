#pragma once

#include <QObject>
#include <optional>

class ColumnMenu;
class FilterControl;
class GridView;
class GridTreeView;
class QKeyEvent;
class QWidget;

// The keys clerks know from grid suites, on a grid's rows and its open cell
// editors: Insert adds a row and Ctrl+Delete deletes the highlighted ones
// (both as the navigator does), Escape on a row being edited with no editor
// open cancels the row, Ctrl+Enter, F4 or Alt+Down open a cell's button or
// drop-down, and Ctrl+Tab / Ctrl+Shift+Tab go to the window's next or
// previous grid. Tab and Shift+Tab move cell to cell inside the rows (the
// view's own, wrapping to the next or previous row); at the very last cell
// (or first) they stay and post the row. F2 opens the cell's editor and
// Escape in an editor gives the cell back (the delegates'). Ctrl+S saves the
// row being typed and stays on it; Ctrl+Shift+F goes into the filter row
// under the current column; the Menu key or Shift+F10 opens the current
// column's header menu; F6 goes to the navigator's buttons.
class GridKeys : public QObject
{
    Q_OBJECT
public:
    GridKeys(GridView *grid, GridTreeView *view, FilterControl *filters, ColumnMenu *columnMenu);

    // Watches a newly opened cell editor, before its delegate does.
    void watchEditor(QWidget *editor);

    // Where Ctrl+Tab (forward) or Ctrl+Shift+Tab goes from this grid: the
    // window's next grid in its tab order; past the last one, the first
    // other control that takes Tab, so that the keyboard reaches the
    // window's buttons too. Null when there is nowhere else to go.
    QWidget *nextStop(bool forward) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QKeyEvent *key, QWidget *editor);
    // Ctrl+S, Ctrl+Shift+F, the Menu key, F6: true when the key was one of them.
    bool handleShortcut(int key, Qt::KeyboardModifiers mods);
    bool handleTab(bool forward, Qt::KeyboardModifiers mods, QWidget *editor);
    // Insert, Ctrl+Delete and Escape: whether the key was used, or nothing
    // when the key is none of them.
    std::optional<bool> handleRowKey(int key, Qt::KeyboardModifiers mods, QWidget *editor);
    // Ctrl+Enter, F4 and Alt+Down: a cell's button or drop-down.
    bool handleDropDownKey(int key, Qt::KeyboardModifiers mods, QWidget *editor);
    void openDropDown(QWidget *editor);
    bool stayAtEdge(QWidget *editor);
    bool hasDropDown() const;
    bool navigatorAllows(int button) const;

    GridView *m_grid;
    GridTreeView *m_view;
    FilterControl *m_filters;
    ColumnMenu *m_columnMenu;
};
