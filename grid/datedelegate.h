#pragma once

#include "grid/celldelegate.h"

// Date cells: the date is typed as a whole text (or picked from a calendar)
// and read when the editor is left or confirmed. A text that is not a whole
// date is refused with a message and nothing is written.
class DateDelegate : public CellDelegate
{
    Q_OBJECT
public:
    using CellDelegate::CellDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    static QString editorDateFormat();

protected:
    bool eventFilter(QObject *editor, QEvent *event) override;

private:
    // False, after saying why once for this text, when the text is no date.
    bool acceptable(QWidget *editor) const;
};
