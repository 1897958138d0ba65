#include "signin/u_frmLogin.h"

#include "data/error.h"
#include "desktop/desktop.h"
#include "signin/u_dmCon.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTimer>

TfrmLogin *frmLogin = nullptr;

namespace {
constexpr int boundFieldSize = 200;

QLabel *label(const char *text, int x, int y, QWidget *parent)
{
    auto *l = new QLabel(QString::fromLatin1(text), parent);
    l->setFont(QFont(QStringLiteral("Tahoma"), 9));
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLineEdit *lineEdit(const char *name, int x, int y, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, 268, 21);
    return e;
}
} // namespace

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("frmLogin"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(353, 158);

    Label1 = label("Company", 16, 24, this);
    Label2 = label("UserName", 16, 56, this);
    Label3 = label("Password", 16, 88, this);
    Edit1 = lineEdit("Edit1", 77, 22, this);
    Edit2 = lineEdit("Edit2", 77, 54, this);
    Edit3 = lineEdit("Edit3", 77, 86, this);
    Edit3->setEchoMode(QLineEdit::Password);
    Edit3->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*" for each character
    Button1 = new QPushButton(QStringLiteral("Login"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(77, 120, 75, 30);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);

    // The password edit comes first so that it has the focus on opening.
    setTabOrder(Edit3, Edit1);
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);

    bindEdit(Edit1, true);
    bindEdit(Edit2, false);
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Refused: the password is typed again, so it has the keyboard, selected.
        if (!guarded([this] { Button1Click(); }) && isVisible()) {
            Edit3->setFocus(Qt::OtherFocusReason);
            Edit3->selectAll();
        }
    });
}

void TfrmLogin::bindEdit(QLineEdit *edit, bool company)
{
    edit->setMaxLength(boundFieldSize);
    // The first key typed starts the single row; later keys edit it.
    connect(edit, &QLineEdit::textEdited, this, [this] {
        guarded([this] {
            if (!dsLogin.isOpen())
                dsLogin.open();
            dsLogin.edit();
        });
    });
    // The text reaches its column when the edit loses the focus.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, company] {
        guarded([&] {
            if (!dsLogin.isEditing())
                return;
            const std::optional<QString> shown = company ? dsLogin.company() : dsLogin.username();
            if (edit->text() == shown.value_or(QString()))
                return;
            if (company)
                dsLogin.setCompany(edit->text());
            else
                dsLogin.setUsername(edit->text());
        });
    });
}

DataSet *TfrmLogin::dsQelMobil()
{
    if (!m_dsQelMobil) {
        m_dsQelMobil = new DataSet(dmCon->conQelMob,
                                   QStringLiteral("select * from m_firma where nume_firma = :pNumeFirma ;"),
                                   this);
        m_dsQelMobil->setObjectName(QStringLiteral("dsQelMobil"));
        m_dsQelMobil->setReadOnly(true);
        m_dsQelMobil->setFields({
            {QStringLiteral("nume_firma"), FieldKind::Text, 200, true, false},
            {QStringLiteral("ip"), FieldKind::Memo, 0, false, false},
            {QStringLiteral("port"), FieldKind::Integer, 0, false, false},
            {QStringLiteral("db_name"), FieldKind::Memo, 0, false, false},
            {QStringLiteral("activ"), FieldKind::Boolean, 0, false, false},
            {QStringLiteral("m_site"), FieldKind::Boolean, 0, true, false},
        });
    }
    return m_dsQelMobil;
}

QString rememberedFileNotWritten(const QString &reason)
{
    return QStringLiteral("Compania si utilizatorul nu au putut fi memorate pentru data viitoare, "
                          "deoarece fisierul in care se pastreaza nu a putut fi scris. "
                          "Autentificarea continua; ele vor fi memorate la urmatoarea "
                          "autentificare, dupa ce se rezolva problema de mai jos.\n")
        + reason;
}

QString TfrmLogin::rememberedPath() const
{
    return QDir(Desktop::instance().roamingDataFolder()).filePath(QStringLiteral("preCmd.json"));
}

void TfrmLogin::showTable()
{
    Edit1->setText(dsLogin.company().value_or(QString()));
    Edit2->setText(dsLogin.username().value_or(QString()));
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Not when the desktop merely restores the window: the edits keep what was typed.
    if (event->spontaneous())
        return;
    Edit3->setFocus();
    try {
        FormShow();
    } catch (const std::exception &e) {
        // Shown once the dialog is up; signing in still works from the edits.
        const QString text = dynamic_cast<const Error *>(&e)
            ? static_cast<const Error &>(e).message()
            : QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [text] { reportError(text); });
    }
}

void TfrmLogin::FormShow()
{
    const QString path = rememberedPath();
    auto openAndShow = qScopeGuard([this] {
        if (!dsLogin.isOpen())
            dsLogin.open();
        showTable();
    });
    // A link counts as there even when it leads nowhere: loading refuses it.
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink())
        dsLogin.load(path);
}

void TfrmLogin::copyEditsToTable()
{
    if (!dsLogin.isEditing())
        return;
    if (Edit1->text() != dsLogin.company().value_or(QString()))
        dsLogin.setCompany(Edit1->text());
    if (Edit2->text() != dsLogin.username().value_or(QString()))
        dsLogin.setUsername(Edit2->text());
}

void TfrmLogin::Button1Click()
{
    const QString company = Edit1->text();
    const QString user = Edit2->text();
    const QString password = Edit3->text();
    const QString application = applicationTitle();
    rememberNames();

    // The directory tells where the company's database lives.
    dmCon->glNumeFirma = company;
    DataSet *directory = dsQelMobil();
    directory->close();
    directory->params().set(QStringLiteral("pNumeFirma"), company);
    directory->open();

    // Whatever happens next, the account queries end closed.
    auto cleanUp = qScopeGuard([directory] {
        if (dmCon->dsAplicatieMob->isActive())
            dmCon->dsAplicatieMob->close();
        if (dmCon->dsEmitent->isActive())
            dmCon->dsEmitent->close();
        directory->close();
    });

    if (directory->rowCount() == 0)
        throw Error(QStringLiteral("Companie inexistenta"));
    const QString database = pointAtCompany(*directory, company);
    const QString role = checkAccount(user, password, application);

    // The sign-in values are written only once every check has passed.
    dmCon->glUser = user;
    dmCon->glUserPass = password;
    dmCon->glDataBase = database;
    dmCon->glUserRol = role;
    Edit3->clear();
    accept();
}

void TfrmLogin::rememberNames()
{
    // Remembered before any check, so a failed attempt is remembered too.
    // The file only spares typing: when it cannot be written the clerk is
    // told why and signs in all the same; the table keeps the names, and
    // the next save that succeeds writes them.
    if (!dsLogin.isOpen())
        dsLogin.open();
    copyEditsToTable();
    try {
        dsLogin.save(rememberedPath());
    } catch (const Error &e) {
        reportError(rememberedFileNotWritten(e.message()));
    }
}

QString TfrmLogin::pointAtCompany(const DataSet &directory, const QString &company)
{
    // Each different value closes the connection left by an earlier attempt.
    // A missing part would be filled in from the service file, which would
    // sign the user into a database the directory never named.
    const QString server = directory.value(QStringLiteral("ip")).toString().trimmed();
    const Value portValue = directory.value(QStringLiteral("port"));
    const int port = portValue.isNull() ? 0 : portValue.get<qint32>();
    const QString database = directory.value(QStringLiteral("db_name")).toString();
    QStringList missing;
    if (server.isEmpty())
        missing << QStringLiteral("ip");
    if (port <= 0 || port > 65535)
        missing << QStringLiteral("port");
    if (database.trimmed().isEmpty())
        missing << QStringLiteral("db_name");
    if (!missing.isEmpty())
        throw Error(QStringLiteral("Adresa bazei de date a companiei %1 este incompleta in "
                                   "directorul de companii (%2 %3). Anuntati "
                                   "administratorul.")
                        .arg(company,
                             missing.size() == 1 ? QStringLiteral("lipseste")
                                                 : QStringLiteral("lipsesc"),
                             missing.join(QStringLiteral(", "))));
    dmCon->conQel->setServer(server);
    dmCon->conQel->setPort(port);
    dmCon->conQel->setDatabase(database);
    return database;
}

QString TfrmLogin::checkAccount(const QString &user, const QString &password, const QString &application)
{
    // The typed password stays in glUserPass only, not in the query.
    dmCon->dsEmitent->close();
    dmCon->dsEmitent->params().set(QStringLiteral("pEmitent"), user);
    dmCon->dsEmitent->params().set(QStringLiteral("pP"), password);
    {
        auto forget = qScopeGuard([] { dmCon->dsEmitent->params().set(QStringLiteral("pP"), Value()); });
        dmCon->dsEmitent->open();
    }
    if (dmCon->dsEmitent->rowCount() == 0)
        throw Error(QStringLiteral("User, Password eronate"));

    // The program must be registered and active, and then granted to this user.
    dmCon->dsAplicatieMob->close();
    dmCon->dsAplicatieMob->params().set(QStringLiteral("pAplicatieMob"), application);
    dmCon->dsAplicatieMob->open();
    if (dmCon->dsAplicatieMob->rowCount() == 0)
        throw Error(QStringLiteral("Aplicatia ") + application + QStringLiteral(" nu este disponibila"));

    DataSet *grant = dmCon->dsAplicatieMobEmitent;
    grant->close();
    grant->params().set(QStringLiteral("pEmitent"), user);
    grant->params().set(QStringLiteral("pAplicatieMob"), application);
    grant->open();
    if (grant->rowCount() == 0)
        throw Error(QStringLiteral("Aplicatia ") + application
                    + QStringLiteral(" nu este disponibila pentru user-ul ") + user);
    return grant->value(QStringLiteral("rol")).toString();
}
