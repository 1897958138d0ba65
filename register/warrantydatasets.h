#pragma once

#include "data/dataset.h"

#include <QObject>

class Connection;

// The register's five queries and the rules they enforce themselves:
// dealers' warranties are protected, detail lists re-read after each post.
class WarrantyDataSets : public QObject
{
    Q_OBJECT
public:
    explicit WarrantyDataSets(Connection *connection, QObject *parent = nullptr);

    DataSet *dsEGarantii;
    DataSet *dsEGarantiiDoc;
    DataSet *dsEGarantiiExt;
    DataSet *dsEGarantiiExtDoc;
    DataSet *dsScopAchizitie;

    // True when the current warranty was entered by a dealer.
    bool currentIsDealerWarranty() const;

    void dsEGarantiiBeforeEdit();
    void dsEGarantiiBeforeDelete();
    void dsEGarantiiDocBeforeEdit();
    void dsEGarantiiDocBeforeInsert();
    void dsEGarantiiDocBeforeDelete();
    void dsEGarantiiDocAfterPost();
    void dsEGarantiiExtAfterPost();
    void dsEGarantiiExtDocAfterPost();
    // In the delete's transaction: a warranty with documents or extensions,
    // or an extension with documents, is not deleted (they would be left
    // behind, and a later warranty of the same unit would show them).
    static void dsEGarantiiAlongDelete(const ColumnValues &key, const Statements &run);
    static void dsEGarantiiExtAlongDelete(const ColumnValues &key, const Statements &run);
    // In the insert's transaction: a document or an extension is added only
    // while its warranty is there, an extension's document while its
    // extension is (another clerk may have deleted it since it was read).
    // The row found is held until the commit, so that a delete of it waits
    // and then counts the new row. A row typed for the unit this window's
    // warranty is being changed to hangs on that warranty once it is saved.
    void warrantyStillThere(const QString &added, const ColumnValues &row, const Statements &run) const;
    static void extensionStillThere(const ColumnValues &row, const Statements &run);
};
