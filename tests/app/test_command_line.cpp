/*
 * Checks how command-line arguments become a shell command and file names, and how HandOffPath
 * turns such a name into an absolute path or an empty string. The tests work on real files in
 * temporary folders. Two of them change the process's current folder, against which relative names
 * resolve, and put it back afterwards. The last one does its file work inside RunUnprivileged,
 * since root would pass the permission check, and gets its results back as one byte string.
 */
#include "app/command_line.h"
#include "document/open_document.h"
#include "platform/native_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/message_recorder.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// A row holds the arguments without the program name, then the command, first file and file list
// they must give. "-PT" and "-Regserver" show that case is ignored in switches, and "-Embedding"
// that a switch may leave the command at FileOpen. After "-PT a.txt" the next argument names the
// printer and stays out of the files, while a lone "-" is a file name.
TEST(CommandLine, OnlyPlainArgumentsWithoutSwitchesOpenFilesAndEveryOneCounts)
{
    const struct {
        QStringList args;
        CCommandLineInfo::ShellCommand command;
        QString file;
        QStringList files;
    } cases[] = {
        {{}, CCommandLineInfo::FileNew, "", {}},
        {{"a.txt"}, CCommandLineInfo::FileOpen, "a.txt", {"a.txt"}},
        {{"/home/u/b.txt", "c.txt", "Makefile"}, CCommandLineInfo::FileOpen, "/home/u/b.txt",
         {"/home/u/b.txt", "c.txt", "Makefile"}},
        {{"DUMMY"}, CCommandLineInfo::FileOpen, "DUMMY", {"DUMMY"}},
        {{"-Embedding", "a.txt", "-Automation", "b.txt"}, CCommandLineInfo::FileOpen, "a.txt", {"a.txt", "b.txt"}},
        {{"-p", "a.txt"}, CCommandLineInfo::FilePrint, "a.txt", {"a.txt"}},
        {{"-PT", "a.txt", "printer"}, CCommandLineInfo::FilePrintTo, "a.txt", {"a.txt"}},
        {{"-dde"}, CCommandLineInfo::FileDDE, "", {}},
        {{"-Regserver"}, CCommandLineInfo::AppRegister, "", {}},
        {{"-unregister"}, CCommandLineInfo::AppUnregister, "", {}},
        {{"-"}, CCommandLineInfo::FileOpen, "-", {"-"}},
    };
    for (const auto& c : cases) {
        CCommandLineInfo info;
        ParseCommandLine(c.args, info);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.args.join(' ').toStdString();
        EXPECT_EQ(info.m_strFileName, c.file) << c.args.join(' ').toStdString();
        EXPECT_EQ(info.m_arrFileNames, c.files) << c.args.join(' ').toStdString();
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
    // Read back after the change because the system reports the current folder with symbolic links
    // resolved. Relative names are expected under this form, while the absolute name further down
    // keeps tmp.path() as given.
    const QString canonicalTmp = QDir::currentPath();
    EXPECT_EQ(HandOffPath("doc.txt"), canonicalTmp + "/doc.txt");
    EXPECT_EQ(HandOffPath("./sub/../doc.txt"), QString()) << "no folder sub";
    EXPECT_EQ(HandOffPath("missing.txt"), QString());
    EXPECT_EQ(HandOffPath(""), QString());
    EXPECT_EQ(HandOffPath(tmp.path() + "//doc.txt"), tmp.path() + "/doc.txt");
    QDir::setCurrent(saved);
}

// A name that is not UTF-8, beside the file named by its decoded form: from
// the command line to the hand-off, each argument names its own file.
TEST(CommandLine, NamesThatAreNotUtf8KeepTheirBytes)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Declared after tmp and so destroyed before it, while the temporary folder still exists.
    ByteNamedTreeRemover remover{tmp.path() + "/u"};
    const QByteArray dir = QFile::encodeName(tmp.path()) + "/u";
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/u"));
    // A lone E9 byte is not valid UTF-8, and EF BF BD is U+FFFD, the character a lossy decoder
    // puts in its place. If the byte were lost on the way, both arguments would name the second
    // file.
    const QByteArray e9 = dir + "/caf\xE9.txt";
    const QByteArray fffd = dir + "/caf\xEF\xBF\xBD.txt";
    QByteArray program("corvantis"), flag("-p"), name(e9), look(fffd);
    char* argv[] = {program.data(), flag.data(), name.data(), look.data(), nullptr};
    const QStringList arguments = ArgumentsFromNative(4, argv);
    ASSERT_EQ(arguments.size(), 3);
    EXPECT_EQ(arguments[0], "-p");
    EXPECT_EQ(PathToNative(arguments[1]), e9);
    EXPECT_EQ(PathToNative(arguments[2]), fffd);

    EXPECT_EQ(HandOffPath(arguments[1]), QString()) << "no such file yet";
    WriteFileBytes(QFile::decodeName(fffd), "look-alike");
    EXPECT_EQ(HandOffPath(arguments[1]), QString()) << "the look-alike is another file";
    EXPECT_EQ(HandOffPath(arguments[2]), arguments[2]);
    std::FILE* f = std::fopen(e9.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(HandOffPath(arguments[1]), arguments[1]);
    const QString saved = QDir::currentPath();
    ASSERT_EQ(::chdir(dir.constData()), 0);
    EXPECT_EQ(PathToNative(HandOffPath(PathFromNative("./caf\xE9.txt"))), QFile::encodeName(QDir::currentPath()) + "/caf\xE9.txt");
    QDir::setCurrent(saved);
}

}  // namespace

// A file behind a folder the user cannot enter is no missing file: its
// path is handed over and its open tells why, as for any file that cannot
// be read. It opened an untitled document without a word.
TEST(CommandLine, AFileBehindAFolderTheUserCannotEnterIsToldNotMadeUntitled)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/locked"));
    WriteFileBytes(tmp.path() + "/locked/doc.txt", "text\n");
    // QTemporaryDir creates its folder for the owner alone. With 0755 another user can pass
    // through it, so the refusal comes from the locked folder and not from this one.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    if (!UnprivilegedCanReach(QFile::encodeName(tmp.path())))
        GTEST_SKIP() << "the unprivileged user cannot reach the temporary folder";
    const QByteArray locked = QFile::encodeName(tmp.path() + "/locked");
    // Mode 0 takes away the search permission, so looking up doc.txt inside fails with "Permission
    // denied" and not with "No such file".
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    QByteArray told;
    // The result is the locked file's path, an empty line for the missing file, the number from
    // OpenLocalFile and the recorded messages, separated by newlines.
    const bool bRan = RunUnprivileged(
        [&tmp] {
            if (::chdir(QFile::encodeName(tmp.path()).constData()) != 0)
                return QByteArray("no folder");
            const QString path = HandOffPath("locked/doc.txt");
            QByteArray out = PathToNative(path) + '\n' + PathToNative(HandOffPath("missing.txt")) + '\n';
            MessageRecorder boxes;
            out += QByteArray::number(OpenLocalFile(path, 1)) + '\n';
            return out + boxes.texts.join('|').toUtf8();
        },
        told);
    // Done before the checks and the skip, so that the temporary folder can be removed whichever
    // way the test ends.
    ASSERT_EQ(::chmod(locked.constData(), 0755), 0);
    if (!bRan)
        GTEST_SKIP() << "no unprivileged user";
    // The relative name was resolved from the current folder, whose path has its links resolved,
    // so the expected path needs the same form.
    char* real = ::realpath(QFile::encodeName(tmp.path()).constData(), nullptr);
    ASSERT_NE(real, nullptr);
    const QByteArray path = QByteArray(real) + "/locked/doc.txt";
    std::free(real);
    EXPECT_EQ(told, path + "\n\n0\n\"" + path + "\" can't be opened: Permission denied");
}
