#pragma once

#include <QDate>
#include <QLineEdit>

class QCalendarWidget;

// A date typed as a whole text, read only when the editor is left or
// confirmed (no sections that jump as digits arrive), with a calendar that
// drops down from its button, F4 or Alt+Down.
class DateEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // Shows the date in the editor's format; a null date shows nothing.
    void setDate(const QDate &date);
    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

signals:
    // A day was chosen in the calendar.
    void picked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCalendarWidget *m_calendar = nullptr; // a child, made on first use
};
