/*
 * A dialog for editing a list of filter conditions, with one row of widgets for each: a join
 * choice, a column, an operator, an operand and a remove button. Rows sit in m_linesHost's
 * vertical layout above a trailing stretch, and m_lines holds them in the same order; each row
 * widget owns the widgets its Line points at. The caller fills the rows with setConditions, runs
 * the dialog, then reads the rows back through conditions.
 */
#include "grid/filterbuilderdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Every line's operator list in this order; each item's data is the enum's int value.
const FilterOp allOps[] = {FilterOp::Equal,       FilterOp::NotEqual, FilterOp::Less,
                           FilterOp::LessOrEqual, FilterOp::Greater,  FilterOp::GreaterOrEqual,
                           FilterOp::Like,        FilterOp::NotLike,  FilterOp::IsNull,
                           FilterOp::IsNotNull};
}

FilterBuilderDialog::FilterBuilderDialog(const QList<Column> &columns, QWidget *parent)
    : QDialog(parent), m_columns(columns)
{
    setWindowTitle(QStringLiteral("Constructor de filtre"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Arata randurile in care:"), this));
    auto *scroll = new QScrollArea(this);
    // The scroll area resizes the lines' widget to its own width.
    scroll->setWidgetResizable(true);
    m_linesHost = new QWidget(scroll);
    auto *lines = new QVBoxLayout(m_linesHost);
    // This stretch stays last, so the lines gather at the top; addLine inserts each line just
    // before it.
    lines->addStretch(1);
    scroll->setWidget(m_linesHost);
    layout->addWidget(scroll, 1);
    auto *tools = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("Adauga conditie"), this);
    auto *clear = new QPushButton(QStringLiteral("Sterge tot"), this);
    // With auto-default off, Enter does not press these buttons when they have focus.
    add->setAutoDefault(false);
    clear->setAutoDefault(false);
    tools->addWidget(add);
    tools->addWidget(clear);
    tools->addStretch(1);
    layout->addLayout(tools);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(add, &QPushButton::clicked, this, &FilterBuilderDialog::addLine);
    connect(clear, &QPushButton::clicked, this, &FilterBuilderDialog::clearLines);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(620, 300);
}

void FilterBuilderDialog::addLine()
{
    Line line;
    line.row = new QWidget(m_linesHost);
    auto *h = new QHBoxLayout(line.row);
    h->setContentsMargins(0, 0, 0, 0);
    line.join = new QComboBox(line.row);
    // Index 1 means or with the previous line, and index 0 means and; conditions and setConditions
    // rely on these positions.
    line.join->addItem(QStringLiteral("si"));
    line.join->addItem(QStringLiteral("sau"));
    line.column = new QComboBox(line.row);
    // Item data holds the model column, so findData and currentData map between lines and columns
    // whatever the caption.
    for (const Column &c : std::as_const(m_columns))
        line.column->addItem(c.caption, c.modelColumn);
    line.op = new QComboBox(line.row);
    for (FilterOp op : allOps)
        line.op->addItem(filterOpText(op), int(op));
    line.operand = new QLineEdit(line.row);
    auto *remove = new QToolButton(line.row);
    remove->setText(QStringLiteral("x"));
    remove->setToolTip(QStringLiteral("Elimina conditia"));
    h->addWidget(line.join);
    h->addWidget(line.column, 1);
    h->addWidget(line.op, 1);
    h->addWidget(line.operand, 2);
    h->addWidget(remove);
    QLineEdit *operand = line.operand;
    // The null tests take no operand, so the operand is disabled for them. The row's operand is
    // the context, so the connection ends with the row.
    connect(line.op, &QComboBox::currentIndexChanged, operand, [operand, op = line.op] {
        const auto o = FilterOp(op->currentData().toInt());
        operand->setEnabled(o != FilterOp::IsNull && o != FilterOp::IsNotNull);
    });
    QWidget *row = line.row;
    // Captures the row widget rather than an index, since indexes shift as lines are removed.
    connect(remove, &QToolButton::clicked, this, [this, row] { removeLine(row); });
    auto *lines = static_cast<QVBoxLayout *>(m_linesHost->layout());
    // count() - 1 is the stretch's position, so the new line goes just above it.
    lines->insertWidget(lines->count() - 1, line.row);
    m_lines << line;
    // Hides the join choice of a line that became first.
    relabel();
}

void FilterBuilderDialog::removeLine(QWidget *row)
{
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].row == row) {
            m_lines.removeAt(i);
            // Deleting the row also deletes the combos, operand and button it owns.
            delete row;
            break;
        }
    }
    relabel();
}

void FilterBuilderDialog::clearLines()
{
    for (const Line &l : std::as_const(m_lines))
        delete l.row;
    m_lines.clear();
}

void FilterBuilderDialog::relabel()
{
    // The first line has nothing to join to.
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines[i].join->setVisible(i > 0);
}

void FilterBuilderDialog::setConditions(const QList<FilterCondition> &conditions)
{
    clearLines();
    for (const FilterCondition &c : conditions) {
        addLine();
        // back() is the line addLine just appended.
        Line &l = m_lines.back();
        l.join->setCurrentIndex(c.orWithPrevious ? 1 : 0);
        // findData gives -1 for a column not in the list, leaving the line with no column;
        // conditions then skips it.
        l.column->setCurrentIndex(l.column->findData(c.column));
        l.op->setCurrentIndex(l.op->findData(int(c.op)));
        l.operand->setText(c.operand);
    }
}

QList<FilterCondition> FilterBuilderDialog::conditions() const
{
    QList<FilterCondition> out;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        // A skipped line also gives up its join, so the next line's join applies to the condition
        // before the skipped one.
        if (l.column->currentIndex() < 0)
            continue;
        FilterCondition c;
        c.column = l.column->currentData().toInt();
        c.op = FilterOp(l.op->currentData().toInt());
        c.operand = l.operand->text();
        // The first line never joins with or, whatever its hidden choice says.
        c.orWithPrevious = i > 0 && l.join->currentIndex() == 1;
        out << c;
    }
    return out;
}
