#pragma once

// The main of a GoogleTest program that shows windows: a QApplication on the
// offscreen platform, so the tests run without a display. Include it once,
// in the program's test file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
