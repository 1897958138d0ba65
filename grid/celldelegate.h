#pragma once

#include "data/value.h"

#include <QStyledItemDelegate>

class QLineEdit;

// Common ground of the grid's cell delegates: Enter commits and moves to
// the next cell, and a value is written only when the user changed it, so
// that opening and leaving an editor never starts an edit of the row.
class CellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    CellDelegate(const FieldDef &field, QObject *parent = nullptr);

    const FieldDef &field() const { return m_field; }
    // Tall enough for a check box, an icon or an editor's button.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Marks what the find bar found in the cell's text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // A text cut off by the cell's width shows whole as a tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

signals:
    // The user changed the editor's value for the first time: the row goes
    // into edit now, as the first keystroke does, so that Post is offered
    // and a refused row says so before more is typed.
    void editStarted(QWidget *editor);

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;
    // Empty text is written as null.
    static void writeTextIfChanged(QAbstractItemModel *model, const QModelIndex &index,
                                   const QString &text);
    static void markTouched(QWidget *editor, bool touched = true);
    // Holds a text(n) column's editor to n characters as the server counts
    // them (an emoji is one, not two as QLineEdit::setMaxLength counts).
    static void limitLength(QLineEdit *edit, const FieldDef &field);
    static bool isTouched(const QWidget *editor);
    // Marks the editor touched and announces the first change.
    void userChanged(QWidget *editor) const;
    // The context of an editor's connections to this delegate: the grid
    // replaces its delegates while a closing editor may still take a key, so
    // the connections must end with the delegate, not only with the editor.
    QObject *context() const { return const_cast<CellDelegate *>(this); }

    FieldDef m_field;
};
