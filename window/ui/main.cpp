#include <QApplication>

#include "desktop/desktop_identity.h"
#include "window/run/button_run.h"
#include "window/ui/form1.h"
#include "window/ui/logind_shutdown.h"
#include "window/ui/qt_translations.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    installQtGermanTranslations(application);
    // Docks and task bars find the desktop entry and the icon under this id.
    QGuiApplication::setDesktopFileName(quendrix::applicationId());
    QApplication::setWindowIcon(quendrix::applicationIcon());

    // StartDir, SaveResults, ShutdownAfterRun and ResultFile live as long as the program.
    quendrix::ProgramState program;
    LogindShutdown shutdown;

    TForm1 Form1(program, shutdown);
    Form1.show();
    return application.exec();
}
