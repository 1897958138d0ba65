#pragma once

#include "data/value.h"

#include <QList>
#include <QString>
#include <vector>

class Result;

// The columns a data set exposes and where each lies in its result.
// Declared fields are exposed alone and in their order, and a result that
// lacks one is refused; without declarations every result column is
// exposed with the kind its server type suggests.
class Fields
{
public:
    int count() const { return int(m_fields.size()); }
    const FieldDef &at(int column) const { return m_fields.at(column); }
    int indexOf(const QString &name) const; // without regard to case; -1 when absent
    const QList<FieldDef> &list() const { return m_fields; }

    // The result's column of a field; -1 before a result was read.
    int resultColumn(int column) const
    {
        return size_t(column) < m_resultColumn.size() ? m_resultColumn[size_t(column)] : -1;
    }

private:
    friend class DataSet; // declares them and matches them to each result

    void declare(const QList<FieldDef> &fields);
    // The result's column of each field, in field order; throws naming the
    // data set (owner) when a declared field is missing. Without
    // declarations the fields become the result's columns.
    std::vector<int> match(const Result &result, const QString &owner);
    void setResultColumns(std::vector<int> columns) { m_resultColumn = std::move(columns); }

    QList<FieldDef> m_fields;
    bool m_declared = false;
    std::vector<int> m_resultColumn; // field -> result column
};
