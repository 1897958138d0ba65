#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

class GridView;
class QAction;
class QLabel;
class QSplitter;
class QTabWidget;
class QWidget;

// One grid of the stack with what is drawn above it: the caption that also
// names its tab, and the widgets of the strip above the grid at their places.
// A tab button rides beside the tabs while the pane's tab is the current one.
struct StackPane
{
    GridView *grid = nullptr;
    QLabel *caption = nullptr;
    int headHeight = 0; // 0: nothing above the grid
    QList<QPair<QWidget *, QPoint>> above;
    QWidget *tabButton = nullptr;
};

// The window's grids one under the other with separators between them or,
// on a screen too short to give the first grid 8 rows that way, the first
// above and the others as tabs in one pane (Ctrl+Tab then goes through the
// grids in order). Alt+1.. bring a grid forward; Ctrl+Shift+Up and Down
// move the separator next to the grid in use.
class GridStack : public QObject
{
    Q_OBJECT
public:
    struct Design
    {
        QList<int> heights; // each pane's designed height, stacked
        int windowHeight;   // the designed client height
        int outside;        // the window's height outside the stack
    };
    GridStack(QWidget *window, const QList<StackPane> &panes, const Design &design);

    QSplitter *splitter() const { return m_splitter; }
    QTabWidget *tabs() const { return m_tabs; }
    bool tabbed() const { return m_tabbed; }

    void showGrid(GridView *grid);
    // Moves the separator below the pane with the keyboard (above it, for
    // the last pane) by that many rows, up when negative.
    void moveSplitter(int rows);
    // Heights of the panes for the window's height: as designed where it
    // allows, else the first grid first, every grid showing rows.
    void splitGrids();
    // The arrangement for the window's screen, decided again when the window
    // goes to another screen or the room of its screen changes.
    void followScreen();
    void chooseArrangement();
    void arrange(bool tabbed);

    // The separators' places in each arrangement, and the tab in front.
    QByteArray splits(bool tabbed);
    void restoreSplits(const QByteArray &stacked, const QByteArray &tabbed, int tab);

private:
    QWidget *buildPane(const StackPane &pane);
    void buildTabs();
    void addShortcuts();
    void addTabCycling();
    void cycleGrids(bool forward, QAction *shortcut);
    void updateTabs();
    int gridRowHeight() const;
    int paneLeast(int pane) const;
    bool stackFits() const;
    void restoreOrSplit();

    QWidget *m_window;
    QList<StackPane> m_stackPanes;
    Design m_design;
    QSplitter *m_splitter;
    QTabWidget *m_tabs = nullptr;
    QList<QWidget *> m_panes;
    QList<QWidget *> m_heads; // nullptr where nothing is above the grid
    QWidget *m_tabButtons = nullptr; // the current tab's button, beside the tabs
    QList<QAction *> m_cycling;
    bool m_tabbed = false;
    QByteArray m_splits[2]; // the separators, stacked and tabbed
    QMetaObject::Connection m_screenRoom;
};
