/*
 * Edits a cell through an editable combo box that offers a fixed item list. Typed text is
 * completed inline from the first item that begins with it, and any text, listed or not, can be
 * written back. Each user edit is reported to the base delegate through userChanged. setEditorData
 * leaves an editor that already shows the cell's text alone, and setModelData writes the current
 * text through writeTextIfChanged.
 */
#include "grid/combodelegate.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

ComboDelegate::ComboDelegate(const FieldDef &field, const QStringList &items, int visibleItems,
                             QObject *parent)
    : CellDelegate(field, parent), m_items(items), m_visibleItems(visibleItems)
{
}

QWidget *ComboDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                     const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    // Confirmed text is never added to the item list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(m_visibleItems);
    combo->addItems(m_items);
    combo->setFrame(false);
    limitLength(combo->lineEdit(), m_field);
    // Typing and choosing an item both mark the editor as changed by the user.
    connect(combo->lineEdit(), &QLineEdit::textEdited, context(), [this, combo] { userChanged(combo); });
    connect(combo, &QComboBox::activated, context(), [this, combo] { userChanged(combo); });
    // The list pops up under the text without taking the keyboard.
    auto *completer = new QCompleter(m_items, combo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // The popup lists every item rather than only the matching ones.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(m_visibleItems);
    combo->setCompleter(completer);
    QLineEdit *edit = combo->lineEdit();
    // Shared so that every copy of the slot below reads and writes the same text from the last
    // edit.
    auto previous = std::make_shared<QString>();
    connect(edit, &QLineEdit::textEdited, context(), [this, edit, previous](const QString &text) {
        // Complete only while the user adds characters, never after a deletion.
        const bool growing = text.size() > previous->size() && text.startsWith(*previous);
        *previous = text;
        if (!growing || text.isEmpty())
            return;
        // The first matching item in list order wins.
        for (const QString &item : m_items) {
            if (item.startsWith(text, Qt::CaseInsensitive)) {
                // An item equal to the text apart from letter case adds nothing; the search still
                // stops there.
                if (item.size() > text.size()) {
                    edit->setText(item); // in the item's own letter case
                    *previous = item.left(text.size());
                    edit->setSelection(int(text.size()), int(item.size() - text.size()));
                }
                return;
            }
        }
    });
    return combo;
}

void ComboDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // Skips a refresh while the editor already shows this text, keeping the user's cursor and
    // selection.
    if (combo->currentText() == text)
        return;
    // The match is exact and case-sensitive; with no match the current index stays as it was.
    const int i = m_items.indexOf(text);
    if (i >= 0)
        combo->setCurrentIndex(i);
    combo->setEditText(text); // a stored value not in the list still shows
}

void ComboDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                 const QModelIndex &index) const
{
    // In an editable combo, currentText is the text in the edit line.
    writeTextIfChanged(model, index, static_cast<QComboBox *>(editor)->currentText());
}
