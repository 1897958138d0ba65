#pragma once

#include <QList>
#include <QObject>

class GridView;
class GridTreeView;
class PresentationModel;
class QMimeData;
class QItemSelectionModel;
class QModelIndex;
class QPoint;

// The grid's highlighted rows, which Delete and Ctrl+C act on: the current
// row is always among them. Shift and Ctrl clicks (on the rows or the row
// indicator) select rows without moving the current row; Ctrl+C and the
// rows' "Copiaza" copy the selected rows, else the current one, in
// presented order, as the grid shows them (shown columns in order, display
// texts, a header line), as tab-separated text and as an HTML table.
class RowSelection : public QObject
{
    Q_OBJECT
public:
    RowSelection(GridView *grid, GridTreeView *view, PresentationModel *presentation);

    QList<int> selectedSourceRows() const;
    // Whether a row is painted highlighted (its first cell, as rows are
    // selected whole).
    static bool isHighlighted(const QItemSelectionModel *selection, const QModelIndex &row);
    // The rows Delete acts on: the highlighted ones, which always include the
    // current row; none without a current row.
    QList<quint64> selectedBookmarks() const;
    QMimeData *rowsMimeData(const QList<int> &sourceRows) const;
    void copySelection() const;

    // The current row alone highlighted (after a click), or added to the highlight.
    void selectCurrentOnly();
    void keepCurrentSelected();

private:
    void selectByClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void toggleByCtrlClick(const QModelIndex &index);
    void selectRangeTo(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void indicatorPressed(const QPoint &viewportPos, Qt::KeyboardModifiers modifiers);
    void watchClicks();

    GridView *m_grid;
    GridTreeView *m_view;
    PresentationModel *m_presentation;
    quint64 m_anchor = 0; // the row of the last Ctrl click
};
