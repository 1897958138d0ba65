#pragma once

#include <QObject>
#include <functional>

class DataSet;
class GridView;

// The navigator's actions on a grid's records, also for the keys, menus
// and tests, and which of the navigator's buttons work now. They act on
// rows by identity: what the user typed goes to its row first, then the
// action finds the rows the user chose again, whatever that did to the rows.
class RecordActions : public QObject
{
    Q_OBJECT
public:
    explicit RecordActions(GridView *grid);

    void moveFirst();
    void movePriorPage();
    void movePrior();
    void moveNext();
    void moveNextPage();
    void moveLast();
    // The presented row at ordinal (bounded to the rows there are).
    void moveToOrdinal(int ordinal);
    int currentOrdinal() const;

    void insertRecord();
    void deleteRecords(); // asks first; the highlighted rows (the current one among them)
    void editRecord();
    void postEdit();
    void cancelEdit();
    void refreshData();
    void saveBookmark();
    void gotoBookmark();

    // Enables the buttons that work now and shows the position.
    void updateNavigator();

private:
    // What the user typed in an open cell goes to its row first (Kept) or
    // is dropped with the editor (Dropped), then the action runs; a
    // failure is said. False when there is no data set or it failed.
    enum class Typed { Kept, Dropped };
    bool act(Typed typed, const std::function<void(DataSet &)> &action);
    void clicked(int button);
    int pageRows() const;

    GridView *m_grid;
    quint64 m_bookmark = 0;
    bool m_hasBookmark = false;
};
