#pragma once

#include "data/dataset.h"
#include "grid/columnlayout.h"
#include "grid/gridlayout.h"
#include "grid/rowfilter.h"

#include <QHash>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class CellEditing;
class ColumnMenu;
class FilterControl;
class DataSet;
class DataSetModel;
class FindController;
class GridArrangement;
class Grouping;
class RecordActions;
class RowSelection;
class RowSync;
class FilterHeader;
class QAction;
class QMimeData;
class GridTreeView;
class GroupByBox;
class Navigator;
class PresentationModel;
class QAbstractItemDelegate;
class RowIndicator;
struct GridStyleSheet;

// The data grid: rows of one data set with a row indicator, column headers
// (with the optional filter row), the optional group-by box above and the
// record navigator (with its optional position panel) below. The grid and
// the data set keep the same current row. The view lays its parts out and
// takes the owner's settings; each behaviour lives in a class of its own
// that the view calls: the
// columns' arrangement in its ColumnLayout, the cell editors in CellEditing,
// the navigator's actions in RecordActions, the highlighted rows and copying
// in RowSelection, the find bar in FindController, the grouping and the open
// groups in Grouping, the filters in FilterControl, the header menu in
// ColumnMenu, the keys in GridKeys, the current row in RowSync and the
// layout kept between runs in GridArrangement.
class GridView : public QWidget
{
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_dataSet; }
    DataSetModel *dataSetModel() const { return m_dataModel; }
    PresentationModel *presentationModel() const { return m_presentation; }
    QTreeView *view() const;
    FilterHeader *header() const { return m_header; }
    GroupByBox *groupByBox() const { return m_groupBox; }
    Navigator *navigator() const { return m_navigator; }
    RowIndicator *rowIndicator() const { return m_indicator; }
    RecordActions *recordActions() const { return m_records; }
    RowSelection *rowSelection() const { return m_selection; }
    FindController *finder() const { return m_find; }
    RowSync *rowSync() const { return m_sync; }
    Grouping *grouping() const { return m_grouping; }
    // The layout the user made as a whole, kept between runs.
    GridArrangement *arrangement() const { return m_arrangement; }

    // Optional elements; all hidden at first except the navigator.
    void setFilterRowVisible(bool visible);
    void setGroupByBoxVisible(bool visible);
    void setPositionPanelVisible(bool visible);

    // Columns by field name; kept and applied again when the fields change.
    void setColumnWidth(const QString &column, int pixels);
    void setVisibleColumns(const QStringList &columns); // a subset, in this order
    // Visible columns in on-screen order, with their widths.
    QList<GridColumn> visibleColumns() const;

    void setStyleSheetData(const GridStyleSheet *sheet);
    const GridStyleSheet *styleSheetData() const { return m_sheet; }

    // Cell editors chosen by the owner for a column.
    void setEllipsisEditor(const QString &column, std::function<void()> handler);
    void setComboEditor(const QString &column, const QStringList &items, int visibleItems = 8);
    void setBytesButtonHandler(const QString &column, std::function<void()> handler);
    QAbstractItemDelegate *delegateFor(const QString &column) const;

    // Filter row and filter builder.
    QString filterRowText(const QString &column) const;
    void setFilterRowText(const QString &column, const QString &text);
    void setFilterConditions(const QList<FilterCondition> &conditions); // throws Error
    QList<FilterCondition> filterConditions() const;
    void showFilterBuilder();

    // Sorting by a column; an empty name restores the data set's order.
    void sortBy(const QString &column, Qt::SortOrder order = Qt::AscendingOrder);

    // Hands the open cell editor's text to the row (the row stays in edit).
    void commitEditor();
    // Closes the open cell editor without handing its text over.
    void closeEditor();

    // An entry of the rows' context menu, for the row under the click.
    void addRowAction(QAction *action);

    // The filter cell under the column (the current one by default): Enter
    // applies, Escape goes back to the rows; the filter builder where the
    // grid has no filter row.
    void focusFilterCell(int column = -1);

private:
    void connectParts();
    void focusChanged(QWidget *old, QWidget *now);
    int columnIndex(const QString &name) const;

    QPointer<DataSet> m_dataSet;
    DataSetModel *m_dataModel = nullptr;
    PresentationModel *m_presentation;
    GridTreeView *m_view;
    FilterHeader *m_header;
    GroupByBox *m_groupBox;
    Navigator *m_navigator;
    RowIndicator *m_indicator;
    const GridStyleSheet *m_sheet = nullptr;

    ColumnLayout *m_layout;
    CellEditing *m_editing;
    RecordActions *m_records;
    RowSelection *m_selection = nullptr;
    FindController *m_find = nullptr;
    FilterControl *m_filters = nullptr;
    ColumnMenu *m_columnMenu = nullptr;
    RowSync *m_sync;
    Grouping *m_grouping = nullptr;
    GridArrangement *m_arrangement = nullptr;

    bool m_focused = false;
};
