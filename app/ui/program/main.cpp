#include "app/ui/vorlindel_app.h"
#include "platform/ui/qt_message_box.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    InstallQtMessageBoxHandler();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    CVorlindelApp app(arguments);
    return app.Run();
}
