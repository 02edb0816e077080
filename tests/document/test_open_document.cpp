/*
 * Opens local files of many kinds through OpenDocumentData and checks what it leaves in the global
 * g_PendingOpen and in the recorded messages. Settings such as the collapse limit, the encryption
 * flag and the password are globals, so they must be set before the open that depends on them. A
 * CVorlindelDoc built after a successful open takes over the pending buffer, and closing that
 * document removes a private copy if there is one. Most cases therefore run as settings, open,
 * document, close, with the state checked between the steps.
 */
#include "doc_test_support.h"

#include "crypt/aes_encrypt.h"
#include "document/read_failure_report.h"
#include "platform/message_box.h"
#include "../support/file_bytes.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Whole leaves no mapping and no descriptor; Copy maps a private file beside a kept descriptor;
// Mapped keeps a descriptor on the user's own file. The flags m_bMapped and m_bTempCopy together
// tell the three apart.
enum class Way { Whole, Copy, Mapped };

class OpenDocumentTest : public DocTest {
protected:
    // Opens path and checks every pending field for the way it must take.
    void ExpectOpened(const QString& path, int64_t size, Way way)
    {
        SCOPED_TRACE(size);
        // A failed ASSERT returns from this helper alone, not from the test that called it, so the
        // caller's next lines still run.
        ASSERT_EQ(OpenDocumentData(path), 1);
        const PendingOpen& p = g_PendingOpen;
        ASSERT_NE(p.m_pBuffer, nullptr);
        EXPECT_EQ(p.m_pBuffer->GetTotalLength(), size);
        // The read asks for 64 bytes whatever the size, so a shorter file must give just its own
        // bytes: none for size 0, 10 for size 10.
        EXPECT_EQ(ReadBuffer(p.m_pBuffer, 0, 64), Pattern(std::min<int64_t>(size, 64)));
        EXPECT_EQ(p.m_bRemote, 0);
        EXPECT_TRUE(p.m_strSite.isEmpty() && p.m_strRemotePath.isEmpty());
        // This stays -1 even when the file counts as mapped, so m_bMapped is the field that tells,
        // not this one.
        EXPECT_EQ(p.m_hMapping, -1);
        EXPECT_EQ(p.m_strPath, path);
        EXPECT_EQ(p.m_nFileSize, size);
        SYSTEMTIME expected;
        ASSERT_EQ(GetFileLastWriteTime(path, expected), 1);
        // The time is that of the path the user opened, also when the text comes from a private
        // copy with a later time of its own.
        EXPECT_EQ(p.m_stLastWrite, expected);
        switch (way) {
        case Way::Whole:
            EXPECT_EQ(p.m_bMapped, 0);
            EXPECT_EQ(p.m_bTempCopy, 0);
            EXPECT_EQ(p.m_hFile, -1);
            EXPECT_TRUE(p.m_strMappedPath.isEmpty());
            break;
        case Way::Copy:
            EXPECT_EQ(p.m_bMapped, 1);
            EXPECT_EQ(p.m_bTempCopy, 1);
            EXPECT_GE(p.m_hFile, 0);
            EXPECT_TRUE(p.m_strMappedPath.startsWith(m_privateDir + "/CV")) << p.m_strMappedPath.toStdString();
            // The copy is readable and writable by its owner alone, whatever mode the source has.
            EXPECT_EQ(Mode(p.m_strMappedPath), 0600u);
            EXPECT_TRUE(ListedTempFiles().contains(p.m_strMappedPath));
            break;
        case Way::Mapped:
            EXPECT_EQ(p.m_bMapped, 1);
            EXPECT_EQ(p.m_bTempCopy, 0);
            EXPECT_GE(p.m_hFile, 0);
            EXPECT_EQ(p.m_strMappedPath, path);
            break;
        }
    }
};

// Each pair of neighbouring sizes pins one border of the rule. With the default collapse limit
// 100000 is still read whole and 100001 is copied; 10485759 is copied and 10485760, which is 10
// MiB, is read in place. With a limit of 10000 the first border drops, so 49989 is whole and 49990
// is already a copy.
TEST_F(OpenDocumentTest, SizeRuleReadsWholeCopiesOrMapsInPlace)
{
    struct Case {
        int64_t size;
        int64_t collapseLimit;
        Way way;
    };
    const Case cases[] = {
        {0, nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE, Way::Whole},
        {100000, nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE, Way::Whole},
        {100001, nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE, Way::Copy},
        {10485759, nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE, Way::Copy},
        {10485760, nDEFAULT_MAX_FILE_SIZE_FOR_CODE_COLLAPSE, Way::Mapped},
        {49989, 10000, Way::Whole},
        {49990, 10000, Way::Copy},
    };
    for (const Case& c : cases) {
        g_nMaxFileSizeForCodeCollapse = c.collapseLimit;
        const QString path = MakeFile(QString("f%1").arg(c.size), c.size);
        ExpectOpened(path, c.size, c.way);
        // Noted before the document takes the pending state, because the check after the closing
        // needs the path. It is empty for a file read whole.
        const QString copy = g_PendingOpen.m_strMappedPath;
        {
            // The constructor takes the buffer out of g_PendingOpen, which is null afterwards. The
            // inner braces end the document's life here, so what follows sees the state after
            // closing.
            CVorlindelDoc doc;
            EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
            EXPECT_EQ(doc.m_bTempCopy, c.way == Way::Copy ? 1 : 0);
            EXPECT_EQ(doc.m_pBuffer->GetTotalLength(), c.size);
        }
        // Closing removes the private copy and never the user's file.
        EXPECT_TRUE(Exists(path));
        // Only this way has a file that must go: for Mapped the noted path is the user's file, and
        // for Whole there is none.
        if (c.way == Way::Copy) {
            EXPECT_FALSE(Exists(copy));
        }
    }
    EXPECT_TRUE(m_messages.texts.isEmpty()) << m_messages.texts.join("\n").toStdString();
}

TEST_F(OpenDocumentTest, UntitledNameGivesAnEmptyDocumentAndReadsNothing)
{
    // A relative name that begins with "File" is untitled even when such a
    // file exists where the program runs.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    // The file holds 500 bytes, so a document length of 0 shows that it was not read.
    MakeFile("File1.txt", 500);
    ASSERT_EQ(OpenDocumentData("File1.txt"), 1);
    CVorlindelDoc doc;
    EXPECT_EQ(doc.m_pBuffer->GetTotalLength(), 0);
    EXPECT_EQ(doc.m_bMapped, 0);
    EXPECT_EQ(doc.m_hFile, -1);
    EXPECT_EQ(doc.m_nFileSize, -1);
    EXPECT_EQ(doc.GetFilePath(), "File1.txt");
    // Closing an untitled document must not touch a real file that happens to bear its name.
    doc.CloseFileHandles();
    EXPECT_TRUE(Exists(Path("File1.txt")));
}

TEST_F(OpenDocumentTest, ReadOnlySourceGivesAWritableDeletableCopy)
{
    // 300000 bytes lie between 100001 and 10485759, so the open has to make a copy.
    const QString path = MakeFile("ro.txt", 300000);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0400), 0);
    ExpectOpened(path, 300000, Way::Copy);
    CVorlindelDoc doc;
    EXPECT_EQ(Mode(doc.m_strMappedPath), 0600u);
    // Taken before the close, so that the check does not depend on what closing does to the
    // member.
    const QString copy = doc.m_strMappedPath;
    doc.CloseFileHandles();
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(Mode(path), 0400u);
}

TEST_F(OpenDocumentTest, FailedOpenLeavesOnlyThePathAndNothingForTheNextDocument)
{
    // A copy that fails on a full disk removes its partial file.
    const QString path = MakeFile("big.txt", 3 << 20);
    // 3 << 20 is 3145728 bytes, a size that is copied, so the open must write and meets the
    // simulated full disk part of the way through.
    FailWritesAfter(1);
    EXPECT_EQ(OpenDocumentData(path), 0);
    // The faults have to go before the small file below is made, since making it writes too.
    ClearWriteFaults();
    // A freshly built PendingOpen supplies the empty time to compare with; the failed open must
    // have put that field back to its default.
    const PendingOpen cleared;
    EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
    EXPECT_EQ(g_PendingOpen.m_strPath, path);
    EXPECT_EQ(g_PendingOpen.m_bMapped, 0);
    EXPECT_EQ(g_PendingOpen.m_bTempCopy, 0);
    EXPECT_EQ(g_PendingOpen.m_hFile, -1);
    EXPECT_TRUE(g_PendingOpen.m_strMappedPath.isEmpty());
    EXPECT_EQ(g_PendingOpen.m_nFileSize, -1);
    EXPECT_EQ(g_PendingOpen.m_stLastWrite, cleared.m_stLastWrite);
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + path + "\" can't be opened: " + QString::fromUtf8(strerror(ENOSPC))});
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());

    // A missing file: the system's text with the file's name, nothing
    // prepared.
    m_messages.Clear();
    EXPECT_EQ(OpenDocumentData(Path("missing.txt")), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0],
              "\"" + Path("missing.txt") + "\" can't be opened: " + QString::fromUtf8(strerror(ENOENT)));
    EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);

    // Ten bytes are read whole, so a descriptor or mapped path seen in this document could only be
    // left over from the failed copy.
    const QString small = MakeFile("small.txt", 10);
    ASSERT_EQ(OpenDocumentData(small), 1);
    CVorlindelDoc doc;
    EXPECT_EQ(doc.m_bMapped, 0);
    EXPECT_EQ(doc.m_hFile, -1);
    EXPECT_TRUE(doc.m_strMappedPath.isEmpty());
    EXPECT_EQ(doc.GetFilePath(), small);

}

// Files whose size says nothing: a file of /proc (size 0) is read to its end
// as a small file; a folder, a FIFO, a socket and a device are refused by
// their type, with the file's name and the reason, before anything opens
// them: a FIFO's writer keeps its data.
TEST_F(OpenDocumentTest, FilesWhoseSizeSaysNothingAreReadToTheEndOrRefusedByTheirType)
{
    for (const char* pszProc : {"/proc/version", "/proc/cpuinfo"}) {
        SCOPED_TRACE(pszProc);
        QFile f(pszProc);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        ASSERT_FALSE(content.isEmpty());
        // Confirms the premise: the system gives size 0 for a file that has just yielded content,
        // so a reader trusting the size would show an empty document.
        ASSERT_EQ(QFileInfo(pszProc).size(), 0);
        ASSERT_EQ(OpenDocumentData(pszProc), 1);
        const PendingOpen& p = g_PendingOpen;
        ASSERT_NE(p.m_pBuffer, nullptr);
        EXPECT_EQ(p.m_bMapped, 0);
        EXPECT_EQ(p.m_hFile, -1);
        // The length must come from the buffer, as the file's reported size is 0.
        const QByteArray read = ReadBuffer(p.m_pBuffer, 0, p.m_pBuffer->GetTotalLength());
        // cpuinfo's clock figures move between two reads; its first line
        // and the whole of version do not.
        if (QByteArray(pszProc) == "/proc/version")
            EXPECT_EQ(read, content);
        else
            EXPECT_EQ(read.left(read.indexOf('\n')), content.left(content.indexOf('\n')));
        EXPECT_GT(read.size(), 100);
        CVorlindelDoc doc;
        EXPECT_EQ(doc.m_pBuffer->GetTotalLength(), read.size());
    }

    // A FIFO with a writer waiting for a reader.
    const QString fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for writing blocks until someone opens it for reading. If the code under test
    // opened it, the writer would get through and its bytes would be lost to the reader below.
    std::thread writer([&fifo] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, "kept data", 9);
            ::close(fd);
        }
    });
    // A socket file.
    const QString socketPath = Path("sock");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    // sun_path is a short fixed array. The strict comparison leaves room for the zero byte that
    // ends the name, which the initialisation of addr has already put there.
    ASSERT_LT(size_t(socketName.size()), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, socketName.constData(), size_t(socketName.size()));
    // The bind is what creates the socket file on disk; nothing has to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        QString path;
        const char* pszReason;
    };
    const Case cases[] = {
        {m_dir.path(), "it is a folder."},
        {fifo, "it is a pipe (FIFO); its data can be read only once."},
        {socketPath, "it is a socket."},
        {"/dev/null", "it is a device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_messages.Clear();
        // For the FIFO this must return at once, although a writer is waiting at its other end.
        EXPECT_EQ(OpenDocumentData(c.path), 0);
        EXPECT_EQ(m_messages.texts, QStringList{"\"" + c.path + "\" can't be opened: " + c.pszReason});
        EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
        EXPECT_EQ(g_PendingOpen.m_hFile, -1);
    }
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());
    ::close(sock);

    // The writer was never let go: its data is all there for a reader.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Our open for reading has released the writer. Its nine bytes fit in the pipe's buffer, so it
    // ends without waiting for a read, and after the join the whole text is there to be read at
    // once.
    writer.join();
    char buf[32];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    // A failed read gives -1, which max turns into an empty array; QByteArray takes a negative
    // length as a request to look for a terminating zero.
    EXPECT_EQ(QByteArray(buf, int(std::max<ssize_t>(n, 0))), "kept data");
}

// The file a document reads in place is cut under it. Reads (a paint, say)
// show nothing and give zeros for what is gone; the installed report comes
// from the event loop, once, and says what can still be shown and saved. A
// document closed before then is not reported.
TEST_F(OpenDocumentTest, FileTruncatedUnderAnOpenDocumentReadsAsZerosAndIsReportedOnceLater)
{
    // QCoreApplication keeps references to argc and argv, so they are static and live as long as
    // it does.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // A process may have one application object at most, so one is made only if none exists yet.
    static QCoreApplication* s_pApp = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)s_pApp;
    InstallBufferReadFailureReport();
    // 12 << 20 is 12582912 bytes, above the border of 10485760, so the document reads the user's
    // file itself and feels the truncation.
    const QString path = MakeFile("log.txt", 12 << 20);
    ExpectOpened(path, 12 << 20, Way::Mapped);
    CVorlindelDoc doc;
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 100), 0);
    EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 5 << 20, 4096), QByteArray(4096, '\0'));
    // This read crosses the new end at 100: the first half is still the file's text and the second
    // half is zeros.
    EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 0, 200), Pattern(100) + QByteArray(100, '\0'));
    // The length stays as it was at the open, so offsets in the document remain valid although the
    // bytes behind them are gone.
    EXPECT_EQ(doc.m_pBuffer->GetTotalLength(), 12 << 20);
    EXPECT_TRUE(m_messages.texts.isEmpty()) << "nothing while reading";
    // The report waits in the event loop, so it appears when events are processed and not in the
    // middle of a read.
    QCoreApplication::processEvents();
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0],
              "\"" + path + "\" has been changed by another application and is now 100 bytes long. The text that lay "
              "beyond that in the file cannot be read and shows as zero bytes. Saving takes the unedited text from "
              "this file, so it fails while the file is short; reload the file to see it as it is now.");
    EXPECT_EQ(m_messages.types[0], unsigned(MB_OK | MB_ICONWARNING));
    // Another read of missing bytes, at a new offset, must not bring a second report for the same
    // document.
    EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 9 << 20, 4096), QByteArray(4096, '\0'));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_messages.texts.size(), 1) << "once";

    const QString gone = MakeFile("gone.txt", 12 << 20);
    ExpectOpened(gone, 12 << 20, Way::Mapped);
    // Held by pointer so that it can be destroyed after the failing read and before the event loop
    // delivers the report.
    auto pDoc = std::make_unique<CVorlindelDoc>();
    ASSERT_EQ(::truncate(QFile::encodeName(gone).constData(), 0), 0);
    EXPECT_EQ(ReadBuffer(pDoc->m_pBuffer, 5 << 20, 10), QByteArray(10, '\0'));
    pDoc.reset();
    QCoreApplication::processEvents();
    // The one message counted here is still that of log.txt, as the recorder has not been cleared.
    EXPECT_EQ(m_messages.texts.size(), 1) << "nothing for a document that has gone";
    SetBufferReadFailureHook(nullptr);
}

TEST_F(OpenDocumentTest, EncryptedFilesShareThePasswordAndALaterPlainOpenIsNotMarked)
{
    const QString password = "s3cret";
    QStringList paths;
    std::vector<QByteArray> plain;
    std::vector<QByteArray> encrypted;
    // As plain files 10 and 70000 bytes would be read whole and 200000 copied; opened as
    // encrypted, all three must use a private copy.
    for (int64_t size : {10, 70000, 200000}) {
        const QString path = MakeFile(QString("e%1.txt").arg(size), size);
        QString error;
        // Source and target are the same path, so the plain file is replaced by its ciphertext.
        ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, password, error, 0, 0), 1) << error.toStdString();
        paths << path;
        plain.push_back(Pattern(size));
        encrypted.push_back(ReadFileBytes(path));
    }
    g_bOpenEncrypted = 1;
    g_strOpenPassword = password;
    std::vector<std::unique_ptr<CVorlindelDoc>> docs;
    for (int i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(OpenDocumentData(paths[i]), 1);
        EXPECT_EQ(g_PendingOpen.m_bTempCopy, 1);
        EXPECT_TRUE(g_PendingOpen.m_strMappedPath.startsWith(m_privateDir + "/"));
        // The private copy is the ciphertext; the text is read through its
        // decryption.
        EXPECT_TRUE(ReadFileBytes(g_PendingOpen.m_strMappedPath) == encrypted[size_t(i)]);
        // The documents stay open side by side, and each must carry the password though it was set
        // once for all three opens.
        docs.push_back(std::make_unique<CVorlindelDoc>());
        EXPECT_EQ(docs.back()->IsEncrypted(), 1);
        EXPECT_EQ(docs.back()->m_strPassword, password);
        // Asking for one byte more than the text would show padding from the last cipher block if
        // it were counted as text.
        EXPECT_EQ(ReadBuffer(docs.back()->m_pBuffer, 0, plain[i].size() + 1), plain[i]);
    }
    // No decrypted text was left beside the user's files.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"*$CV$*"}, QDir::Files), QStringList());
    // The password stays set on purpose: with the flag at 0 it must not make the next document
    // encrypted.
    g_bOpenEncrypted = 0;
    const QString later = MakeFile("plain.txt", 20);
    ASSERT_EQ(OpenDocumentData(later), 1);
    CVorlindelDoc doc;
    EXPECT_EQ(doc.IsEncrypted(), 0);
    g_strOpenPassword.clear();
}

TEST_F(OpenDocumentTest, PlainFileOpenedAsEncryptedOpensUnchangedAfterTheNotice)
{
    const QString path = MakeFile("plain.txt", 5000);
    g_bOpenEncrypted = 1;
    g_strOpenPassword = "pw";
    ASSERT_EQ(OpenDocumentData(path), 1);
    CVorlindelDoc doc;
    // The request of 6000 exceeds the 5000 bytes in the file, so a buffer with anything added at
    // the end would fail here.
    EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 0, 6000), Pattern(5000));
    EXPECT_EQ(m_messages.texts.size(), 1);  // the format's notice
    g_strOpenPassword.clear();
}

// A file the format cannot hold, or a password the key rule cannot, fails
// the open with the message that names the file, and leaves no copy.
TEST_F(OpenDocumentTest, AnEncryptedFileThatCannotBeDecryptedFailsTheOpenNamingIt)
{
    const QString path = Path("bad.enc");
    const QString damaged = "File \"" + path + "\" is damaged! Decryption cancelled!";
    // 40 bytes: 48 of ciphertext, then the 48-byte magic and the size field.
    auto sizeField = [](const char* digits) {
        // Overwrites 15 of the 16 bytes of the last field and leaves its final byte, so the file's
        // length does not change.
        return [digits](QByteArray& b) { b.replace(b.size() - 16, 15, QByteArray(digits)); };
    };
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> spoil;
        QString password;
        QString message;
    };
    // The 40 bytes of text fill three blocks of 16, which is 48. Removing a byte leaves 47, no
    // multiple of 16; adding a block makes 64, too much for a size of 40. A size of 49 exceeds the
    // 48 there are, and 32 would need two blocks and leave the third over. The last case keeps the
    // file intact and spoils the password.
    const Case cases[] = {
        {"ciphertext not whole blocks", [](QByteArray& b) { b.remove(5, 1); }, "pw", damaged},
        {"a block too many", [](QByteArray& b) { b.insert(0, QByteArray(16, 'x')); }, "pw", damaged},
        {"size past the ciphertext", sizeField("000000000000049"), "pw", damaged},
        {"size short of the last block", sizeField("000000000000032"), "pw", damaged},
        {"unusable password", [](QByteArray&) {}, QString::fromUtf8("pw \u4e2d"),
         CAESEncrypt::UnusablePasswordText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written and encrypted anew for each case, because the case before left its damage in the
        // same file. The encryption uses "pw" throughout; the case's password counts only at the
        // open.
        WriteFileBytes(path, Pattern(40));
        QString error;
        ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "pw", error, 0, 0), 1) << error.toStdString();
        QByteArray bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), 48 + 64);
        c.spoil(bytes);
        WriteFileBytes(path, bytes);
        m_messages.Clear();
        g_bOpenEncrypted = 1;
        g_strOpenPassword = c.password;
        EXPECT_EQ(OpenDocumentData(path), 0);
        g_bOpenEncrypted = 0;
        g_strOpenPassword.clear();
        EXPECT_EQ(m_messages.texts, QStringList{c.message});
        EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
        EXPECT_EQ(g_PendingOpen.m_hFile, -1);
        EXPECT_EQ(QDir(m_privateDir).entryList({"CV*"}, QDir::Files), QStringList());
        // The copy must be gone from the list of temporary files as well as from the disk.
        EXPECT_TRUE(ListedTempFiles().filter("/CV").isEmpty());
        EXPECT_EQ(ReadFileBytes(path), bytes) << "the file as it was";
    }
}

}  // namespace
