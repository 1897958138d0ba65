#pragma once

#include <QWidget>

class GridView;
class QLabel;
class QToolButton;

// Every filter of a grid off: the filter row, the filter builder's
// conditions and the find bar's text.
void clearGridFilters(GridView &grid);
// How many rows Delete acts on (the highlighted data rows, the current row
// among them), counted without listing them.
int selectedRowCount(const GridView &grid);
// Whether any of those keeps rows out of sight.
bool gridFilterActive(const GridView &grid);

// The counts of a grid in one line: rows shown of the list's total, rows
// selected, and, while a filter applies, "filtru activ" with a button that
// clears every filter. It follows the grid by itself.
class CountLine : public QWidget
{
    Q_OBJECT
public:
    explicit CountLine(GridView *grid, QWidget *parent = nullptr);

    QString text() const; // the whole line as read, for tests and tooltips
    QLabel *countLabel() const { return m_counts; }
    QLabel *filterLabel() const { return m_filter; }
    QToolButton *clearButton() const { return m_clear; }

    // Brings the line up to date now (it does so by itself after each change).
    void refresh();

private:
    void refreshLater();

    GridView *m_grid;
    QLabel *m_counts;
    QLabel *m_filter;
    QToolButton *m_clear;
    bool m_pending = false;
};
