#include "desktop/console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

#include <cstdio>
#endif

void attachToParentConsole()
{
#ifdef Q_OS_WIN
    // Output already redirected (to a file or a pipe) stays where it goes.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE)
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::FILE *f = nullptr;
        f = std::freopen("CONOUT$", "w", stdout);
        f = std::freopen("CONOUT$", "w", stderr);
        (void)f;
    }
#endif
}
