/*
 * Draws and edits a boolean cell as a check box centred in the cell. paint shows the model's
 * display text in place of a box when that text is not empty; otherwise it draws the item
 * background and a centred indicator taken from the check-state role. The editor is a QCheckBox
 * that is tristate only while the value is partially checked. setModelData writes a bool through
 * the value role only after a click has marked the editor touched, and only when the bool differs
 * from the stored value.
 */
#include "grid/booleandelegate.h"

#include "data/datasetmodel.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>

namespace {
QRect centredIndicator(const QStyleOptionViewItem &option, const QWidget *widget)
{
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The indicator's size comes from the style, and it is centred on the cell: with a centre x of
    // 50 and a width of 13, the left edge is 50 - 6 = 44.
    const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
    const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
    return QRect(option.rect.center().x() - w / 2, option.rect.center().y() - h / 2, w, h);
}
} // namespace

void BooleanDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The base drawing would put its own indicator at the left; this paint draws a centred one
    // instead.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // A boolean has no text but the one saying its value could not be read:
    // shown instead of a box that would claim false.
    const QString unreadable = index.data(Qt::DisplayRole).toString();
    if (!unreadable.isEmpty()) {
        opt.text = unreadable;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    // The text is cleared so that only background and selection are drawn under the box.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QStyleOptionButton box;
    box.rect = centredIndicator(option, widget);
    box.state = QStyle::State_Enabled;
    switch (index.data(Qt::CheckStateRole).toInt()) {
    case Qt::Checked: box.state |= QStyle::State_On; break;
    case Qt::PartiallyChecked: box.state |= QStyle::State_NoChange; break;
    // Unchecked, and an empty role too (toInt gives 0), both draw as off.
    default: box.state |= QStyle::State_Off; break;
    }
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
}

QWidget *BooleanDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    auto *box = new QCheckBox(parent);
    box->setAutoFillBackground(false);
    // The connection's context is the delegate, so it ends when the delegate is deleted.
    connect(box, &QCheckBox::clicked, context(), [this, box] {
        // Once touched the value is true or false, never null again.
        box->setTristate(false);
        userChanged(box);
    });
    return box;
}

void BooleanDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *box = static_cast<QCheckBox *>(editor);
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    // Only a null value shows the third state; after one click the box stays two-state.
    box->setTristate(state == Qt::PartiallyChecked);
    box->setCheckState(state);
    // Filling the box from the model is not a user change, so nothing is written unless it is
    // clicked.
    markTouched(box, false);
}

void BooleanDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    auto *box = static_cast<QCheckBox *>(editor);
    if (!isTouched(box) || box->checkState() == Qt::PartiallyChecked)
        return;
    const bool checked = box->checkState() == Qt::Checked;
    const Value old = index.data(DataSetModel::ValueRole).value<Value>();
    // A null old value is always replaced, even by false.
    if (!old.isNull() && old.toBool() == checked)
        return;
    model->setData(index, QVariant::fromValue(Value(checked)), DataSetModel::ValueRole);
}

void BooleanDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &) const
{
    const QSize s = editor->sizeHint();
    editor->setGeometry(QRect(option.rect.center().x() - s.width() / 2 + 2,
                              option.rect.center().y() - s.height() / 2, s.width(), s.height()));
}
