#include "xlsx/gridexport.h"

#include "data/wait.h"
#include "grid/gridview.h"
#include "grid/grouping.h"
#include "grid/presentationmodel.h"
#include "xlsx/xlsxexport.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTreeView>

void refuseGridOverSheetLimit(GridView &grid)
{
    // Without groups the rows are the model's rows; with groups a group's
    // rows are there whether it is expanded on screen or not.
    const QAbstractItemModel &model = *grid.presentationModel();
    refuseRowsOverSheetLimit(grid.grouping()->groupLevels() > 0 ? sheetRowsFor(model)
                                                    : 1 + quint64(qMax(0, model.rowCount())));
}

QString exportGrid(GridView &grid, const QString &chosenPath)
{
    refuseGridOverSheetLimit(grid);
    const QString path = xlsxPathFor(chosenPath);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    grid.setEnabled(false);
    auto restore = qScopeGuard([&grid] {
        grid.setEnabled(true);
        QApplication::restoreOverrideCursor();
    });

    // Group rows are written expanded, and stay so on screen. Without
    // groups there is nothing to expand, and the tree would lay every row
    // out again (a fifth of a second at a million rows).
    if (grid.grouping()->groupLevels() > 0)
        grid.grouping()->expandAll();
    QList<ExportColumn> columns;
    for (const GridColumn &c : grid.visibleColumns())
        columns << ExportColumn{c.modelColumn, c.header, c.width};
    ExportOptions options;
    options.styles = grid.styleSheetData();
    options.groupLevels = grid.grouping()->groupLevels();
    if (grid.presentationModel()->rowCount() > 0)
        options.rowHeightPixels = grid.view()->sizeHintForRow(0);
    Wait wait(WaitText::current(QStringLiteral("Se scrie fisierul Excel\u2026")));
    options.progress = [&wait](quint64 written, quint64 total) {
        wait.setProgress(qint64(written), qint64(total));
        return wait.poll();
    };
    // The rows are all out; the bytes of the file show the close moving.
    options.closing = [&wait](quint64 bytes) {
        wait.setBytesMoved(qint64(bytes));
        return wait.poll();
    };
    exportToXlsx(*grid.presentationModel(), columns, path, options);
    return path;
}
