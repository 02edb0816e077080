#pragma once

// The main of a GoogleTest program that shows windows: a QApplication on the
// offscreen platform, so the tests run without a display. Include it once,
// in the program's test file. A program that defines CV_OFFSCREEN_SCREEN as
// "width, height" first gets one screen of that size (the platform's own is
// 800 by 600).

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

#ifdef CV_OFFSCREEN_SCREEN
#include <QFile>
#include <QTemporaryDir>
#endif

int main(int argc, char** argv)
{
#ifdef CV_OFFSCREEN_SCREEN
    // The platform reads its screens from a file while the application starts.
    const int anScreen[] = {CV_OFFSCREEN_SCREEN};
    QTemporaryDir configDir;
    const QString strConfig = configDir.filePath(QStringLiteral("screens.json"));
    QFile config(strConfig);
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QByteArray(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": )") +
                     QByteArray::number(anScreen[0]) + R"(, "height": )" + QByteArray::number(anScreen[1]) +
                     R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return 2;
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(strConfig));
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
