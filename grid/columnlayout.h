#pragma once

#include "grid/gridlayout.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class DataSet;
class FilterHeader;
class PresentationModel;
class QMenu;
class QPoint;
class QWidget;

// A column as the grid shows it, for the export.
struct GridColumn
{
    int modelColumn;
    QString header;
    int width; // pixels
};

// A grid's columns as arranged: the order, widths and shown columns the
// owner designed, then the user's hand on them (dragged, resized, hidden
// or shown from the header's menu), and the state kept of it between runs.
// Columns go by field name, so the layout survives the fields changing;
// grouped columns stay hidden whatever it says. It moves the header's
// sections; the rows and the grouping are the grid's.
class ColumnLayout : public QObject
{
    Q_OBJECT
public:
    // grid: the widget the header's menu opens over.
    ColumnLayout(FilterHeader *header, PresentationModel *presentation, QWidget *grid);

    void setDataSet(DataSet *dataSet);

    // The owner's design; each is applied at once and again when the fields change.
    void setWidth(const QString &column, int pixels);
    void setVisible(const QStringList &columns); // a subset, in this order
    // Puts the header's sections where the layout says.
    void apply();
    // Shown columns in on-screen order, with their widths.
    QList<GridColumn> visibleColumns() const;

    // From the first of these on, what the user drags and resizes is kept
    // apart from the design (order, widths and shown columns as set so far).
    void keepDesign();
    // The columns of the state (not the grouping); empty while the header
    // does not show the data set's fields.
    GridLayoutState state() const;
    // Columns the grid does not have are passed over, and those the state
    // does not know keep their designed place after the others. False when
    // nothing was applied (no data set, or no column would show).
    bool applyState(const GridLayoutState &state);
    void restoreDesign();
    // False when nothing changed (no such column, the last shown one, one already shown).
    bool hide(const QString &column);
    bool show(const QString &column);

    // The header's menu entries of the layout for a column (-1: none):
    // hide it, show a hidden one, back to the design.
    void addMenuEntries(QMenu *menu, int logical);
    // Set by the grid, whose menu adds sorting, grouping and filters around
    // the layout's entries; unset, the menu holds the layout's alone.
    std::function<void(int logical, const QPoint &globalPos)> menuRequested;

signals:
    // Chosen from the header's menu: the grid carries them out, since
    // showing or hiding a column also changes what its find looks at.
    void hideChosen(const QString &column);
    void showChosen(const QString &column);
    void restoreChosen();

private:
    int columnIndex(const QString &name) const;
    void showMenu(const QPoint &pos);
    void takeOrderFromHeader();
    void keepWidth(int logical, int size);

    FilterHeader *m_header;
    PresentationModel *m_presentation;
    QWidget *m_grid;
    QPointer<DataSet> m_dataSet;

    QHash<QString, int> m_widths; // by field name in lower case
    QStringList m_order;
    QStringList m_visible;        // empty: every column
    bool m_hasDesign = false;
    QHash<QString, int> m_designedWidths;
    QStringList m_designedOrder;
    QStringList m_designedVisible;
};
