#include "app/ui/vorlindel_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    PrepareProgram();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    CVorlindelApp app(arguments);
    return app.Run();
}
