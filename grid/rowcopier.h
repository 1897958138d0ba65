#pragma once

#include "grid/columnlayout.h"

#include <QList>

class CellText;
class DataSet;
class QMimeData;

// Rows as the grid shows them, for the clipboard: the given columns in
// their order under a header line, each cell's text as on screen (a check
// box in words), as tab-separated text and as an HTML table.
class RowCopier
{
public:
    // Without a data set the cells are empty.
    explicit RowCopier(const DataSet *dataSet) : m_dataSet(dataSet) {}

    // The rows by the data set's row number, in the order given.
    QMimeData *mimeData(const QList<GridColumn> &columns, const QList<int> &sourceRows) const;

private:
    QString cellText(const CellText &texts, int sourceRow, int column) const;

    const DataSet *m_dataSet;
};
