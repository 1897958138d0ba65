#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

// The record navigator bar under a grid's rows, with its position panel.
// It only shows buttons and says which was pressed; the grid acts.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    enum Button {
        First, PriorPage, Prior, Next, NextPage, Last, Insert, Delete, Edit, Post, Cancel,
        Refresh, SaveBookmark, GotoBookmark, Filter, ButtonCount
    };
    Q_ENUM(Button)

    explicit Navigator(QWidget *parent = nullptr);

    QToolButton *button(Button which) const { return m_buttons[size_t(which)]; }
    static QString hint(Button which);

    void setPositionVisible(bool visible);
    void setPosition(int recordIndex, int recordCount); // "3 of 120"
    QString positionText() const;
    // A widget of the owner's on the bar, after the position panel: the bar's
    // line carries it without taking height from the rows.
    void addTrailingWidget(QWidget *widget);

    // The keyboard's way in (the grid's F6): the first button that works.
    // Left, Right, Tab and Shift+Tab go from button to button, Enter or
    // Space presses one, Escape or F6 goes back.
    void focusFirstButton();

signals:
    void buttonClicked(Navigator::Button which);
    void leaveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusNeighbour(int from, int step);

    std::array<QToolButton *, ButtonCount> m_buttons{};
    QLabel *m_position = nullptr;
};
