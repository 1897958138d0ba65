#pragma once

#include "data/dataset.h"
#include "grid/columnlayout.h"
#include "grid/delegatefactory.h"
#include "grid/gridlayout.h"
#include "grid/rowfilter.h"

#include <QHash>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <functional>

class DataSet;
class DataSetModel;
class FilterHeader;
class FindBar;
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
// the data set keep the same current row. The columns' arrangement is its
// ColumnLayout's, the cells' editors come from its DelegateFactory, and
// copied rows are written by a RowCopier.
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

    // Optional elements; all hidden at first except the navigator.
    void setFilterRowVisible(bool visible);
    bool isFilterRowVisible() const;
    void setGroupByBoxVisible(bool visible);
    bool isGroupByBoxVisible() const;
    void setPositionPanelVisible(bool visible);
    bool isPositionPanelVisible() const;

    // Columns by field name; kept and applied again when the fields change.
    void setColumnWidth(const QString &column, int pixels);
    void setColumnOrder(const QStringList &columns);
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

    // Grouping, in level order.
    void groupBy(const QStringList &columns);
    QStringList groupedColumns() const;
    int groupLevels() const;
    void expandAll();

    // The navigator's actions, also for menus and tests.
    void moveFirst();
    void movePriorPage();
    void movePrior();
    void moveNext();
    void moveNextPage();
    void moveLast();
    // The navigator's and the keys' actions act on rows by identity: what
    // the user typed goes to its row first, then the action finds the rows
    // the user chose again, whatever that did to the rows.
    void insertRecord();
    void deleteRecords(); // asks first; the highlighted rows (the current one among them)
    void editRecord();
    void postEdit();
    void cancelEdit();
    void refreshData();
    void saveBookmark();
    void gotoBookmark();

    // Hands the open cell editor's text to the row (the row stays in edit).
    void commitEditor();

    // The find bar (Ctrl+F): only rows whose shown text in a shown column
    // (or a grouped one) holds the text; it applies with the filters.
    FindBar *findBar() const { return m_findBar; }
    void showFindBar();
    void setFindText(const QString &text);
    QString findText() const;

    // Ctrl+C: the selected rows, else the current one, in presented order,
    // as the grid shows them (shown columns in order, display texts, a
    // header line), as tab-separated text and as an HTML table. Shift and
    // Ctrl clicks select rows without moving the current row.
    QList<int> selectedSourceRows() const;
    // The rows Delete acts on: the highlighted ones, which always include the
    // current row; none without a current row.
    QList<quint64> selectedBookmarks() const;
    QMimeData *rowsMimeData(const QList<int> &sourceRows) const;
    void copySelection() const;

    // The layout the user made, and the one the owner designed (order,
    // widths and shown columns as set before the first of these calls, no
    // grouping). Columns the grid does not have are passed over.
    void keepDesignedLayout();
    GridLayoutState layoutState() const;
    void applyLayoutState(const GridLayoutState &state);
    void restoreDefaultLayout();
    void hideColumn(const QString &column);
    void showColumn(const QString &column);

    // An entry of the rows' context menu, for the row under the click.
    void addRowAction(QAction *action);

    // The keyboard's ways to what the mouse reaches: the filter cell under
    // the current column (Enter applies, Escape goes back to the rows; the
    // filter builder where the grid has no filter row), the current
    // column's header menu with the rows' entries after it, and the
    // navigator's buttons.
    void focusFilterCell(int column = -1);
    void showColumnMenu();
    void focusNavigator();
    // The highlight is on a group row (no row of the data set is chosen there).
    bool isOnGroupRow() const { return m_onGroupRow; }

private:
    void navigatorClicked(int button);
    bool mayOpenEditor(const QModelIndex &index, QAbstractItemView::EditTrigger trigger);
    // Says it once the event being handled is done: never from inside an
    // editor's own handler, and once however often it was raised meanwhile.
    // With an editor, that editor is closed unwritten first (its row refused).
    void reportLater(const QString &message, QWidget *dropEditor = nullptr);
    void deliverReports();
    void selectCurrentOnly();
    void keepCurrentSelected();
    void indicatorPressed(const QPoint &viewportPos, Qt::KeyboardModifiers modifiers);
    void moveToOrdinal(int ordinal);
    int currentOrdinal() const;
    int pageRows() const;
    void closeEditor();
    // Runs a change of what the grid shows (filter, sort, grouping) so that
    // the current row stays one the user can see.
    void changePresentation(const std::function<void()> &change);
    int shownRow(int row) const;
    void startEditFromCell();
    void syncViewToDataSet();
    void viewCurrentChanged(const QModelIndex &current);
    void updateNavigator();
    void updateIndicator();
    void installDelegates();
    void applyGrouping(const QList<int> &columns);
    void spanGroupRows();
    void rememberExpanded();
    void restoreExpanded();
    void applyPalette();
    void focusChanged(QWidget *old, QWidget *now);
    int columnIndex(const QString &name) const;
    void setupAdditions();
    void applyFind();
    void selectByClick(const QModelIndex &index, Qt::KeyboardModifiers modifiers);
    void followShownColumns();
    void findAgainIfSet();
    void popupColumnMenu(int logical, const QPoint &globalPos, bool withRowActions);
    int keyboardColumn() const;
    void filterTyped(int column, const QString &text);
    void showGroupedFilters();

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
    DelegateFactory m_delegateFactory;
    QList<QAbstractItemDelegate *> m_delegates;

    QStringList m_expanded;       // group paths open before a rebuild
    bool m_syncing = false;
    bool m_onGroupRow = false;    // the view's focus is on a group row, not a data row
    bool m_focused = false;
    quint64 m_bookmark = 0;
    bool m_hasBookmark = false;

    FindBar *m_findBar = nullptr;
    quint64 m_selectionAnchor = 0; // the row of the last Ctrl click
    QStringList m_pendingReports;
    QPointer<QWidget> m_editorToDrop;
    bool m_reportQueued = false;
    bool m_reporting = false;
    bool m_moveRefused = false;
    bool m_findColumnsPending = false;
};
