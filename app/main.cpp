/*
 * Answers help or version and exits; otherwise creates the windows, shows the menu, runs the loop,
 * destroys them, returns its code.
 */
#include "app/commandline.h"
#include "app/u_frmMenuVarnok.h"
#include "app/varnokapplication.h"

int main(int argc, char **argv)
{
    if (const std::optional<int> code = answerCommandLine(argc, argv))
        return *code;
    VarnokApplication app(argc, argv);
    createApplicationObjects();
    frmMenuVarnok->show();
    const int code = app.exec();
    destroyApplicationObjects();
    return code;
}
