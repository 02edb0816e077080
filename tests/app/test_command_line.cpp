#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

TEST(CommandLine, OnlyAPlainArgumentWithoutSwitchesOpensAFile)
{
    const struct {
        QStringList args;
        CCommandLineInfo::ShellCommand command;
        QString file;
    } cases[] = {
        {{}, CCommandLineInfo::FileNew, ""},
        {{"a.txt"}, CCommandLineInfo::FileOpen, "a.txt"},
        {{"/home/u/b.txt", "c.txt"}, CCommandLineInfo::FileOpen, "/home/u/b.txt"},
        {{"DUMMY"}, CCommandLineInfo::FileOpen, "DUMMY"},
        {{"-Embedding", "a.txt"}, CCommandLineInfo::FileOpen, "a.txt"},
        {{"-p", "a.txt"}, CCommandLineInfo::FilePrint, "a.txt"},
        {{"-PT", "a.txt", "printer"}, CCommandLineInfo::FilePrintTo, "a.txt"},
        {{"-dde"}, CCommandLineInfo::FileDDE, ""},
        {{"-Regserver"}, CCommandLineInfo::AppRegister, ""},
        {{"-unregister"}, CCommandLineInfo::AppUnregister, ""},
        {{"-"}, CCommandLineInfo::FileOpen, "-"},
    };
    for (const auto& c : cases) {
        CCommandLineInfo info;
        ParseCommandLine(c.args, info);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.args.join(' ').toStdString();
        EXPECT_EQ(info.m_strFileName, c.file) << c.args.join(' ').toStdString();
    }
    CCommandLineInfo printTo;
    ParseCommandLine({"-pt", "a.txt", "lp0"}, printTo);
    EXPECT_EQ(printTo.m_strPrinterName, QStringLiteral("lp0"));
}

TEST(CommandLine, HandOffPathIsTheAbsolutePathOfAnExistingFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile f(tmp.path() + "/doc.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    const QString canonicalTmp = QDir::currentPath();
    EXPECT_EQ(HandOffPath("doc.txt"), canonicalTmp + "/doc.txt");
    EXPECT_EQ(HandOffPath("./sub/../doc.txt"), QString()) << "no folder sub";
    EXPECT_EQ(HandOffPath("missing.txt"), QString());
    EXPECT_EQ(HandOffPath(""), QString());
    EXPECT_EQ(HandOffPath(tmp.path() + "//doc.txt"), tmp.path() + "/doc.txt");
    QDir::setCurrent(saved);
}

}  // namespace
