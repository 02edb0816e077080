#pragma once

// The offscreen application of a benchmark that shows windows, with a
// sandboxed home and temporary folder, made once per run. It is never
// destroyed: at static destruction Qt's thread storage is gone.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace benchapp {

struct OffscreenApp {
    QTemporaryDir dir;
    QApplication* app = nullptr;

    // pszName: the program name, a literal (it must outlive the application).
    explicit OffscreenApp(const char* pszName)
    {
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(pszName), nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const QByteArray root = QFile::encodeName(dir.path());
        setenv("HOME", root.constData(), 1);
        setenv("XDG_DATA_HOME", (root + "/share").constData(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
        QDir().mkpath(dir.path() + "/tmp");
        setenv("TMPDIR", (root + "/tmp").constData(), 1);
        app = new QApplication(argc, argv);
    }
    std::string Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
};

} // namespace benchapp
