#include "grid/findcontroller.h"

#include "data/wait.h"
#include "desktop/desktop.h"
#include "grid/filterheader.h"
#include "grid/findbar.h"
#include "grid/gridview.h"
#include "grid/rowsync.h"
#include "grid/presentationmodel.h"
#include "grid/recordactions.h"

#include <QAction>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

FindController::FindController(GridView *grid, PresentationModel *presentation)
    : QObject(grid), m_grid(grid), m_presentation(presentation), m_bar(new FindBar(grid))
{
    if (auto *box = qobject_cast<QVBoxLayout *>(grid->layout()))
        box->insertWidget(0, m_bar);
    connect(m_bar, &FindBar::textChanged, this, [this] { apply(); });
    connect(m_bar, &FindBar::closed, this, [this] {
        apply(); // the columns are let go
        if (QTreeView *view = m_grid->view())
            view->setFocus();
    });
    // Enter in the bar: the next row found (every row shown holds the
    // text), round to the first; Down: into the rows.
    connect(m_bar, &FindBar::nextRequested, this, [this] {
        RecordActions *records = m_grid->recordActions();
        const int count = m_presentation->presentedRowCount();
        if (count > 0)
            records->moveToOrdinal(records->currentOrdinal() + 1 < count ? records->currentOrdinal() + 1 : 0);
    });
    connect(m_bar, &FindBar::leaveRequested, this, [this] { m_grid->view()->setFocus(); });

    auto *find = new QAction(QStringLiteral("Cauta in lista"), grid);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QAction::triggered, this, &FindController::show);
    grid->addAction(find);

    // Shown or hidden: the find looks at what shows, once the change is done.
    connect(grid->header(), &QHeaderView::sectionResized, this, [this] {
        if (!m_columnsPending && !m_bar->text().isEmpty()) {
            m_columnsPending = true;
            QMetaObject::invokeMethod(this, [this] { followShownColumns(); }, Qt::QueuedConnection);
        }
    });
}

QList<int> FindController::columnsToSearch() const
{
    QList<int> columns;
    for (const GridColumn &c : m_grid->visibleColumns())
        columns << c.modelColumn;
    columns += m_presentation->settings().groupColumns;
    return columns;
}

void FindController::followShownColumns()
{
    m_columnsPending = false;
    if (!m_bar->text().isEmpty() && columnsToSearch() != m_presentation->settings().findColumns)
        apply();
}

void FindController::show()
{
    m_bar->open();
    apply();
}

void FindController::setText(const QString &text)
{
    if (!text.isEmpty())
        m_bar->show();
    if (m_bar->text() != text)
        m_bar->editor()->setText(text); // announced like typing
}

QString FindController::text() const
{
    return m_presentation->findText();
}

void FindController::apply()
{
    const QString text = m_bar->text();
    const QList<int> columns =
        !m_bar->isHidden() || !text.isEmpty() ? columnsToSearch() : QList<int>();
    if (m_presentation->isWorking()) {
        // Typed while the rows are worked out for the text before: that
        // work starts again with this text.
        guarded([&] { m_presentation->setFindText(text, columns); });
        return;
    }
    m_grid->rowSync()->changePresentation([&] {
        WaitTypingInto typing(m_bar->editor());
        m_presentation->setFindText(text, columns);
    });
    // A cancelled find leaves the rows as they were: so does the bar.
    if (m_bar->text() != m_presentation->findText() && !m_bar->isHidden()) {
        const QSignalBlocker quiet(m_bar);
        m_bar->editor()->setText(m_presentation->findText());
    }
    if (QTreeView *view = m_grid->view())
        view->viewport()->update();
}

void FindController::againIfSet()
{
    if (!m_bar->text().isEmpty())
        apply();
}
