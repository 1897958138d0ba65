#pragma once

#include <QObject>

class FindBar;
class GridView;
class PresentationModel;

// The find bar (Ctrl+F) of a grid: only rows whose shown text in a shown
// column (or a grouped one) holds the text; it applies with the filters,
// and follows the columns as they are shown or hidden.
class FindController : public QObject
{
    Q_OBJECT
public:
    FindController(GridView *grid, PresentationModel *presentation);

    FindBar *bar() const { return m_bar; }
    void show();
    void setText(const QString &text);
    // The text the rows are found by now (not always what the bar holds
    // while a pass is being worked out).
    QString text() const;
    // The shown columns changed: the rows are found again.
    void againIfSet();

private:
    void apply();
    QList<int> columnsToSearch() const;
    void followShownColumns();

    GridView *m_grid;
    PresentationModel *m_presentation;
    FindBar *m_bar;
    bool m_columnsPending = false;
};
