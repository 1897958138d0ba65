/*
 * The start window holds two frames in one place: a login panel, and a menu panel whose button
 * brings up the register window. The menu panel starts hidden; an accepted login dialog swaps the
 * panels. layoutPanels places the frames and their version labels after construction, on every
 * resize and after the swap. Closing saves the register's edits or stays open, then saves layouts
 * and quits.
 */
#include "app/u_frmMenuVarnok.h"

#include "desktop/desktop.h"
#include "register/u_frmVarnok.h"
#include "signin/u_frmLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

// Null until the menu window is created.
TfrmMenuVarnok *frmMenuVarnok = nullptr;

namespace {
const char *const versionText = "Varnok v. 2025-04-10";

QLabel *versionLabel(QWidget *parent)
{
    auto *label = new QLabel(QString::fromLatin1(versionText), parent);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: navy;"));
    // Sized now so that layoutPanels can right-align the label by its width.
    label->adjustSize();
    return label;
}
} // namespace

TfrmMenuVarnok::TfrmMenuVarnok(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMenuVarnok"));
    setWindowTitle(QStringLiteral("frmMenuVarnok"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    resize(357, 289);

    PanelLogin = new QFrame(this);
    PanelLogin->setObjectName(QStringLiteral("PanelLogin"));
    ButtonLogin = new QPushButton(QStringLiteral("Login"), PanelLogin);
    ButtonLogin->setObjectName(QStringLiteral("ButtonLogin"));
    ButtonLogin->setGeometry(16, 8, 75, 30);
    Label1 = versionLabel(PanelLogin);
    Label1->setObjectName(QStringLiteral("Label1"));

    PanelMenu = new QFrame(this);
    PanelMenu->setObjectName(QStringLiteral("PanelMenu"));
    Button1 = new QPushButton(QStringLiteral("Garantii"), PanelMenu);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 24, 105, 25);
    Label2 = versionLabel(PanelMenu);
    Label2->setObjectName(QStringLiteral("Label2"));

    connect(ButtonLogin, &QPushButton::clicked, this, [this] { guarded([this] { ButtonLoginClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    // Hiding the menu panel first makes the first layout reserve 46 pixels for the login panel.
    FormCreate();
    layoutPanels();
}

void TfrmMenuVarnok::FormCreate()
{
    PanelMenu->hide();
}

void TfrmMenuVarnok::ButtonLoginClick()
{
    if (frmLogin->exec() == QDialog::Accepted) {
        PanelLogin->hide();
        PanelMenu->show();
        layoutPanels();
    }
}

void TfrmMenuVarnok::Button1Click()
{
    frmVarnok->show();
    frmVarnok->raise();
    frmVarnok->activateWindow();
}

// isVisibleTo asks about the frame itself, so it works before the window is shown. Example at
// 357x289: with the login panel up, the menu panel gets 0,46,357,243; after login it gets the full
// 357x289. Each label sits 8 pixels from its panel's right edge.
void TfrmMenuVarnok::layoutPanels()
{
    // PanelLogin sits at the top, 46 high; PanelMenu fills what is left.
    const int top = PanelLogin->isVisibleTo(this) ? 46 : 0;
    PanelLogin->setGeometry(0, 0, width(), 46);
    PanelMenu->setGeometry(0, top, width(), height() - top);
    // The version labels keep to the top-right corner.
    Label1->move(PanelLogin->width() - Label1->width() - 8, 8);
    Label2->move(PanelMenu->width() - Label2->width() - 8, 8);
}

void TfrmMenuVarnok::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanels();
}

void TfrmMenuVarnok::closeEvent(QCloseEvent *event)
{
    // The register's unsaved typing is saved, or the program stays.
    if (frmVarnok && !frmVarnok->saveEdits()) {
        event->ignore();
        return;
    }
    event->accept();
    if (frmVarnok)
        frmVarnok->saveLayouts();
    QApplication::quit();
}
