#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>

class Connection;
class QLabel;
class QPushButton;
class QTextBrowser;

// What the company database knows of one unit (`articol`): the invoices
// that sold it, its warranty, the warranty's extensions and the documents
// of each. Read in one statement, the unit as a parameter.
struct UnitFacts
{
    struct Invoice
    {
        QDate date;
        QString type;    // tip_doc
        QString number;  // nr_doc
        QString partner;
        QString producer;
        QString group;   // grupa_articol
        bool dealer = false;
    };
    struct Warranty
    {
        QDate date;
        QString number;
        QString customer; // client_proprietar
        int documents = 0;
        // Whether the unit is in the article table, without which the
        // register's list does not show the warranty.
        bool listed = true;
    };
    struct Extension
    {
        QDate date;
        QString number;
        int documents = 0;
    };

    QString articol;
    QList<Invoice> invoices; // newest first
    std::optional<Warranty> warranty;
    QList<Extension> extensions; // newest first

    bool invoiced() const { return !invoices.isEmpty(); }
    // Sold to a dealer: the latest invoice's partner is one.
    bool soldToDealer() const { return invoiced() && invoices.first().dealer; }
};

// Throws Error with the server's or the connection's text.
UnitFacts readUnitFacts(Connection *connection, const QString &articol);

// The answer in sentences, the most telling first.
QStringList unitVerdict(const UnitFacts &facts);

// The read-only answer to "is this unit ours, and under warranty?", with a
// button (Enter) that shows the warranty in the register when it has one.
class UnitCheckDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UnitCheckDialog(QWidget *parent = nullptr);

    void showFacts(const UnitFacts &facts);
    const UnitFacts &facts() const { return m_facts; }

    QLabel *verdictLabel() const { return m_verdict; }
    QTextBrowser *details() const { return m_details; }
    QPushButton *showWarrantyButton() const { return m_show; }
    QPushButton *closeButton() const { return m_close; }

signals:
    // "Arata garantia": the register makes this unit's warranty current.
    void showWarranty(const QString &articol);

private:
    void fitDetails();

    UnitFacts m_facts;
    QLabel *m_verdict;
    QTextBrowser *m_details;
    QPushButton *m_show;
    QPushButton *m_close;
};
