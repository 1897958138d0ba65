#include "app/varnokapplication.h"

#include "app/buttonkeys.h"
#include "app/romaniantexts.h"
#include "app/u_frmMenuVarnok.h"
#include "desktop/desktop.h"
#include "desktop/screenfit.h"
#include "register/u_frmArticoleCuGarantieZQ.h"
#include "register/u_frmVarnok.h"
#include "signin/u_dmCon.h"
#include "signin/u_frmLogin.h"

#include <QFont>
#include <QIcon>

#include <clocale>

VarnokApplication::VarnokApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // QApplication took the C library's locale from the desktop; files must
    // not follow it (a decimal comma inside a workbook breaks it). Qt's own
    // formatting still follows the desktop through QLocale.
    std::setlocale(LC_NUMERIC, "C");
    // The main window alone decides when the program ends.
    setQuitOnLastWindowClosed(false);
    // Named after the title whatever link started it, so that the per-user
    // folders stay the same; the desktop entry gives the icon on Wayland.
    setApplicationName(applicationTitle());
    setDesktopFileName(QStringLiteral("varnok"));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/varnok/icons/varnok-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);
    // The windows were laid out for these Windows faces; where they are
    // missing, metric-compatible faces keep captions inside their places.
    for (const char *face : {"Segoe UI", "Tahoma", "MS Sans Serif"})
        QFont::insertSubstitutions(QString::fromLatin1(face),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("DejaVu Sans")});
}

bool VarnokApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportError(e);
    }
    return false;
}

void createApplicationObjects()
{
    installRomanianTexts();
    ButtonKeys::install();
    keepDialogsOnScreen();
    frmMenuVarnok = new TfrmMenuVarnok;
    frmLogin = new TfrmLogin;
    dmCon = new TdmCon;
    frmVarnok = new TfrmVarnok;
    frmArticoleCuGarantieZQ = new TfrmArticoleCuGarantieZQ;
}

void destroyApplicationObjects()
{
    delete frmArticoleCuGarantieZQ;
    frmArticoleCuGarantieZQ = nullptr;
    delete frmVarnok;
    frmVarnok = nullptr;
    delete frmLogin;
    frmLogin = nullptr;
    delete dmCon;
    dmCon = nullptr;
    delete frmMenuVarnok;
    frmMenuVarnok = nullptr;
}
