#include "app/command_line.h"
#include "app/ui/program/sanitizer_suppressions.h"
#include "app/ui/vorlindel_app.h"
#include "platform/ftp_connection.h"

#include <QApplication>

int main(int argc, char** argv)
{
    InitTlsLibrary();
    QApplication qapp(argc, argv);
    PrepareProgram();
    // QApplication has taken its own options out of argv; the rest are read
    // as bytes, so a file name that is not UTF-8 opens its own file.
    CVorlindelApp app(ArgumentsFromNative(argc, argv));
    return app.Run();
}
