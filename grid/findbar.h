#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The bar above a grid's rows that Ctrl+F opens: what is typed is looked
// for in every shown column; Escape or the close button clears and hides it,
// Enter goes to the next row found and Down into the rows.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    QLineEdit *editor() const { return m_edit; }
    QToolButton *closeButton() const { return m_close; }
    QString text() const;
    // Shows the bar with its text selected and the focus in it.
    void open();
    // Clears the text (announced) and hides the bar.
    void close();

signals:
    void textChanged(const QString &text);
    void closed();
    // Enter: the next row found; Down: into the rows.
    void nextRequested();
    void leaveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_close;
};
