#include "doc_test_support.h"

#include "core/window_messages.h"
#include "crypt/aes_encrypt.h"
#include "document/doc_frame_services.h"
#include "core/app_settings.h"
#include "editor/edit_progress.h"
#include "platform/app_services.h"
#include "platform/save_faults.h"
#include "platform/native_path.h"
#include "platform/temp_file_list.h"
#include "../support/access_list.h"
#include "../support/encrypted_text.h"
#include "../support/file_bytes.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A memory file system of the given size mounted on a folder while it
// lives, where the test may mount one (bMounted).
struct SmallTmpfs {
    QByteArray where;
    bool bMounted = false;
    SmallTmpfs(const QString& folder, const char* options) : where(QFile::encodeName(folder))
    {
        bMounted = ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
    }
    ~SmallTmpfs()
    {
        if (bMounted)
            ::umount2(where.constData(), MNT_DETACH);
    }
    bool Resize(const char* options)
    {
        return ::mount("tmpfs", where.constData(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, options) == 0;
    }
};

class FakeFrame : public CDocFrameServices {
public:
    int PromptFileName(QString& path, int nTitleId) override
    {
        calls << QString("prompt:%1:%2").arg(nTitleId).arg(path);
        path = answer;
        return answer.isEmpty() ? 0 : 1;
    }
    void CloseDocumentByPath(const QString& p, int bSave) override { calls << QString("close:%1:%2").arg(p).arg(bSave); }
    void RenameDocumentInTree(const QString& a, const QString& b) override { calls << "rename:" + a + ">" + b; }
    void UpdateFileTreeIcon(const QString& p) override { calls << "icon:" + p; }
    void ActivateDocumentByPath(const QString& p, int) override { calls << "activate:" + p; }
    void AddToRecentFileList(const QString& p) override { calls << "recent:" + p; }
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    CVorlindelDoc* FindOpenDocument(const QString& p) override { return open.value(p); }
    QString answer;
    QHash<QString, CVorlindelDoc*> open;
    QStringList calls;
};

class SaveTest : public DocTest {
protected:
    static void SetBackup(int nOption, const QString& folder = QString())
    {
        g_nBackupOption = nOption;
        g_szBackupDir = folder;
    }
    void SetUp() override
    {
        DocTest::SetUp();
        SetDocFrameServices(&m_frame);
        SetBackup(BACKUP_NO);
    }
    void TearDown() override
    {
        m_doc.reset();
        SetSaveFaultHookForTests(nullptr);
        SetDocFrameServices(nullptr);
        SetBackup(BACKUP_NO);
        DocTest::TearDown();
    }

    // Opens path into m_doc with m_view as its first view.
    void Open(const QString& path)
    {
        ASSERT_EQ(OpenDocumentData(path), 1);
        m_doc = std::make_unique<CVorlindelDoc>();
        m_view = FakeView();
        m_doc->AddWatcher(&m_view);
        m_view.m_nSavedVersion = m_doc->m_pBuffer->GetCurrentVersion();
    }
    // Opens path as Open Encrypted Files does, with password.
    void OpenEncrypted(const QString& path, const QString& password)
    {
        g_bOpenEncrypted = 1;
        g_strOpenPassword = password;
        Open(path);
        g_bOpenEncrypted = 0;
        g_strOpenPassword.clear();
    }
    // One edit, as an editor makes it: a new version with the text inserted.
    void Edit(const QByteArray& text, int64_t offset = 0)
    {
        CDynamicBuffer* p = m_doc->m_pBuffer;
        const int v = p->PushVersion(0, 0);
        ASSERT_EQ(p->InsertData(v, offset, text.constData(), text.size()), 1);
        p->Recount();
    }
    QByteArray Content() const { return ReadBuffer(m_doc->m_pBuffer, 0, m_doc->m_pBuffer->GetTotalLength() + 1); }
    static QByteArray ReadFile(const QString& path)
    {
        QByteArray b;
        ReadWholeFile(path, b);
        return b;
    }
    static void WriteFile(const QString& path, const QByteArray& b) { ASSERT_TRUE(ReplaceFileAtomically(path, b)); }
    // The plain text of an encrypted file (password "pw"), decrypted from a
    // copy so the file itself stays as it is.
    QByteArray Decrypted(const QString& file) const
    {
        const QString probe = Path("probe");
        QFile::remove(probe);
        QFile::copy(file, probe);
        QString error;
        EXPECT_EQ(CAESEncrypt::DecryptFile(probe, probe, "pw", error, 0, 0), 1) << error.toStdString();
        return ReadFile(probe);
    }
    QStringList Entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

public:
    // For a child process: opens, edits and saves.
    void OpenAndEdit(const QString& path, const QByteArray& text)
    {
        Open(path);
        Edit(text);
    }
    void SaveNow() { m_doc->SaveLocalDocument(); }

protected:
    // Every write into the private folder fails as on a full disk.
    void FillPrivateFolder()
    {
        const QByteArray privatePrefix = QFile::encodeName(m_privateDir) + "/";
        SetWriteFaultHook([privatePrefix](int fd, size_t) -> long {
            char link[64];
            char where[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t n = ::readlink(link, where, sizeof where - 1);
            return n > 0 && QByteArray(where, int(n)).startsWith(privatePrefix) ? -ENOSPC : 0;
        });
    }

    FakeFrame m_frame;
    FakeView m_view;
    std::unique_ptr<CVorlindelDoc> m_doc;
};

TEST_F(SaveTest, UnchangedDocumentWritesNothing)
{
    const QString path = Path("a.txt");
    WriteFile(path, "hello");
    SetBackup(BACKUP_ADD_BAK);
    Open(path);
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    EXPECT_EQ(m_doc->OnFileSave(), 1);
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"a.txt"});
}

TEST_F(SaveTest, SaveKeepsTheModeAndTheVersionBeforeTheLastSaveAsBackup)
{
    const QString path = Path("a.txt");
    WriteFile(path, "one");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    SetBackup(BACKUP_ADD_BAK);
    Open(path);
    Edit("two-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(m_doc->IsChanged(), 0);
    EXPECT_EQ(m_view.calls.back(), "msg" + std::to_string(WM_REFRESH_TITLE));
    Edit("three-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(path), "three-two-one");
    EXPECT_EQ(ReadFile(path + ".BAK"), "two-one");
    EXPECT_EQ(Mode(path), 0640u);
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"a.txt", "a.txt.BAK"}));
    SYSTEMTIME t;
    ASSERT_EQ(GetFileLastWriteTime(path, t), 1);
    EXPECT_EQ(m_doc->m_stLastWrite, t);
    EXPECT_EQ(m_doc->m_nFileSize, 13);

    // Without a backup option the new version simply replaces the old one.
    SetBackup(BACKUP_NO);
    Edit("four-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(path + ".BAK"), "two-one");
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"a.txt", "a.txt.BAK"}));
}

TEST_F(SaveTest, BackupFolderKeepsOtherFilesAndReplacesItsOwn)
{
    const QString backups = Path("backups");
    SetBackup(BACKUP_TO_DIR, backups);
    const QString path = Path("b.txt");
    WriteFile(path, "old");
    Open(path);
    Edit("new-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);  // the folder is made when missing
    EXPECT_EQ(ReadFile(backups + "/b.txt"), "old");
    EXPECT_EQ(ReadFile(path), "new-old");

    // A file that lies in the backup folder is replaced, not backed up.
    const QString inside = backups + "/c.txt";
    WriteFile(inside, "c");
    Open(inside);
    Edit("x");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(inside), "xc");
    EXPECT_EQ(Entries(backups), (QStringList{"b.txt", "c.txt"}));
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(SaveTest, InjectedFailuresNeverTouchTheUsersFile)
{
    struct Case {
        const char* name;
        std::function<void()> inject;
        int messages;
        const char* step;  // what the first message names, %1 the file, %2 its folder
    };
    auto failCall = [](SaveCall which) {
        SetSaveFaultHookForTests([which](SaveCall c) { return c == which ? EIO : 0; });
    };
    const Case cases[] = {
        {"write", [] { FailWritesAfter(0, EIO); }, 1, "the text could not be written into a new file in \"%2\""},
        {"disk full", [] { FailWritesAfter(0); }, 1, "the text could not be written into a new file in \"%2\""},
        {"fsync", [&] { failCall(SaveCall::Fsync); }, 1,
         "the text could not be written into a new file in \"%2\""},
        // The backup link fails, then its copy fails on a full disk.
        {"link and copy",
         [] {
             SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Link ? EXDEV : 0; });
             SetWriteFaultHook([](int fd, size_t) -> long {
                 char link[64];
                 char where[4096];
                 std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                 const ssize_t n = ::readlink(link, where, sizeof where - 1);
                 return n > 0 && QByteArray(where, int(n)).contains(".BAK.CV") ? -ENOSPC : 0;
             });
         },
         1, "its old version could not be kept as \"%1.BAK\""},
        // Nothing is left for the user to move by hand.
        {"rename", [&] { failCall(SaveCall::Rename); }, 1, "the new text could not take its name in \"%2\""},
        // A network file system reports a full quota at close().
        {"close", [] { SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Close ? EDQUOT : 0; }); },
         1, "the text could not be written into a new file in \"%2\""},
        {"encryption", [&] { failCall(SaveCall::Encrypt); }, 1,
         "the text could not be encrypted into a new file in \"%2\""},
    };
    SetBackup(BACKUP_ADD_BAK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("f.txt");
        WriteFile(path, "original");
        QFile::remove(path + ".BAK");
        Open(path);
        if (std::string(c.name) == "encryption") {
            m_doc->m_bEncrypted = 1;
            m_doc->SetPassword("pw");
        }
        Edit("edited-");
        m_messages.Clear();
        c.inject();
        EXPECT_EQ(m_doc->OnFileSave(), 0);
        ClearWriteFaults();
        SetSaveFaultHookForTests(nullptr);
        EXPECT_EQ(ReadFile(path), "original");
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_EQ(m_messages.texts.size(), c.messages) << m_messages.texts.join("|").toStdString();
        if (c.messages) {
            EXPECT_TRUE(m_messages.texts.value(0).startsWith("\"" + path + "\" could not be saved: " +
                                                              QString(c.step).replace("%1", path).replace("%2", m_dir.path()) + ". "))
                << m_messages.texts.value(0).toStdString();
        }
        EXPECT_FALSE(QFile::exists(path + "$CV.TMP"));
        EXPECT_EQ(ListedTempFiles(), QStringList());
        // No backup either: it replaces the old one only once the new file
        // has the name.
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"f.txt"});
        EXPECT_EQ(Entries(m_privateDir), QStringList());
        m_doc.reset();
    }
}

TEST_F(SaveTest, BackupCopiesWhereItCannotLink)
{
    SetBackup(BACKUP_ADD_BAK);
    const QString path = Path("g.txt");
    WriteFile(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0604), 0);
    Open(path);
    Edit("new-");
    SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Link ? EXDEV : 0; });
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(path + ".BAK"), "old");
    EXPECT_EQ(Mode(path + ".BAK"), 0604u);
    EXPECT_EQ(ReadFile(path), "new-old");
}

TEST_F(SaveTest, ReadOnlyFileIsRefusedAndLeavesNoTemporaryFile)
{
    const QString path = Path("ro.txt");
    WriteFile(path, "keep");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    Open(path);
    Edit("x");
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "File \"" + path + "\" is read-only.");
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"ro.txt"});
    EXPECT_EQ(m_doc->IsChanged(), 1);
}

TEST_F(SaveTest, LinksAreFollowedOnlyWhereTheUserMadeThem)
{
    // A link planted as the temporary name is replaced, never written through.
    const QString victim = Path("victim");
    WriteFile(victim, "victim");
    const QString path = Path("x");
    WriteFile(path, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path + "$CV.TMP").constData()), 0);
    Open(path);
    Edit("new-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(ReadFile(path), "new-x");
    EXPECT_EQ(Mode(path), 0600u);

    // A document opened through a link saves into the file it points to.
    const QString link = Path("link.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    Open(link);
    Edit("via-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(path), "via-new-x");
    EXPECT_EQ(QFileInfo(link).isSymLink(), true);

    // A link whose file went away saves to the name it holds (relative to
    // the link, through a second link too), making that file; where the
    // folder went as well, the save fails naming it.
    ASSERT_TRUE(QDir().mkpath(Path("real")));
    ASSERT_TRUE(QDir().mkpath(Path("gone")));
    ASSERT_EQ(::symlink("real/dt.txt", QFile::encodeName(Path("hop.txt")).constData()), 0);
    ASSERT_EQ(::symlink("hop.txt", QFile::encodeName(Path("dl.txt")).constData()), 0);
    ASSERT_EQ(::symlink("gone/x.txt", QFile::encodeName(Path("dx.txt")).constData()), 0);
    WriteFile(Path("real/dt.txt"), "was");
    WriteFile(Path("gone/x.txt"), "was");
    for (const char* name : {"dl.txt", "dx.txt"}) {
        SCOPED_TRACE(name);
        const bool bFolderGone = QByteArray(name) == "dx.txt";
        Open(Path(name));
        Edit("mine-");
        if (bFolderGone)
            ASSERT_TRUE(QDir(Path("gone")).removeRecursively());
        else
            ASSERT_TRUE(QFile::remove(Path("real/dt.txt")));
        m_messages.Clear();
        EXPECT_EQ(m_doc->OnFileSave(), bFolderGone ? 0 : 1);
        EXPECT_TRUE(QFileInfo(Path(name)).isSymLink());
        if (bFolderGone) {
            ASSERT_EQ(m_messages.texts.size(), 1);
            EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + Path(name) + "\" could not be saved: no new file could be "
                                                       "made in \"" + Path("gone") + "\"."))
                << m_messages.texts[0].toStdString();
            EXPECT_EQ(m_doc->IsChanged(), 1);
        } else {
            EXPECT_EQ(m_messages.texts, QStringList());
            EXPECT_EQ(ReadFile(Path("real/dt.txt")), "mine-was");
            EXPECT_EQ(ReadFile(Path(name)), "mine-was");
        }
        m_doc.reset();
    }
}

// A Save or Save As of a file read in place streams from that file into
// the new one beside the target: the private temporary folder may be full
// (as a small memory-backed /tmp is), and nothing is copied into it. After
// the Save the document reads the replaced file, which has no name left.
TEST_F(SaveTest, AFileReadInPlaceIsSavedWithoutRoomInThePrivateFolder)
{
    const int64_t nSize = 24 << 20;
    const QString path = MakeFile("big.log", nSize);
    const QByteArray original = ReadFile(path);
    Open(path);
    ASSERT_EQ(m_doc->m_bMapped, 1);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("head-");
    Edit("-tail", 5 + nSize);
    // A 4 MiB memory file system as the private folder where the test may
    // mount one; else every write into that folder fails as on a full one.
    const SmallTmpfs small(m_privateDir, "size=4m,mode=0700");
    if (!small.bMounted)
        FillPrivateFolder();

    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    const QByteArray saved = "head-" + original + "-tail";
    EXPECT_EQ(ReadFile(path), saved);
    EXPECT_EQ(m_doc->m_bTempCopy, 0);
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"big.log"});
    EXPECT_EQ(m_messages.texts, QStringList());
    // The new file is another program's to change now; the text stays.
    ASSERT_EQ(std::system(QString("printf changed > '%1'").arg(path).toLocal8Bit().constData()), 0);
    EXPECT_EQ(Content(), saved);

    // Save As likewise, and the following Save of the new name.
    const QString target = Path("new.log");
    Edit("more-");
    ASSERT_EQ(m_doc->SaveAs(target), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(target), "more-" + saved);
    Edit("again-");
    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    ClearWriteFaults();
    EXPECT_EQ(ReadFile(target), "again-more-" + saved);
    EXPECT_EQ(Content(), ReadFile(target));
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(m_messages.texts, QStringList());
}

// After Save As the text reads the file just written, through the
// descriptor the document holds; that file is checked before its bytes are
// saved again, and another program's change to it is never saved as the
// text.
// The file Save As wrote grows (a log written on): the bytes the text reads
// are still there, so Save asks as for any change, and Save As to another
// name writes the text without a question.
TEST_F(SaveTest, AFileSaveAsWroteThatGrewIsAskedAboutAndCanBeSavedAs)
{
    const QString path = MakeFile("big.log", 12 << 20);
    const QByteArray original = ReadFile(path);
    const QString target = Path("new.log");
    Open(path);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("head-");
    ASSERT_EQ(m_doc->SaveAs(target), 1);
    EXPECT_EQ(m_doc->m_bTempCopy, 0);
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(ReadFile(target), "head-" + original);
    EXPECT_EQ(Content(), "head-" + original);

    ASSERT_EQ(std::system(QString("printf changed >> '%1'").arg(target).toLocal8Bit().constData()), 0);
    Edit("-tail", 5 + (12 << 20));
    m_frame.calls.clear();
    m_messages.Clear();
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + target + "\" was changed by another program since it was "
                                                            "opened or last saved. Do you want to save over it?"});
    EXPECT_EQ(ReadFile(target), "head-" + original + "changed");

    m_messages.Clear();
    ASSERT_EQ(m_doc->SaveAs(Path("other.log")), 1);
    EXPECT_EQ(m_messages.texts, QStringList());
    EXPECT_EQ(ReadFile(Path("other.log")), "head-" + original + "-tail");
    EXPECT_EQ(ReadFile(target), "head-" + original + "changed");
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(m_doc->IsChanged(), 0);
    // The text reads the file it wrote; the grown one is left alone.
    ASSERT_EQ(std::system(QString("printf more >> '%1'").arg(target).toLocal8Bit().constData()), 0);
    Edit("again-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(Path("other.log")), "again-head-" + original + "-tail");
}

// A text that is still its file byte for byte (nothing edited, or every
// edit undone) reads the file Save As wrote: the file left behind may
// change, and the redo, the following Save and the next Save As still give
// the user's text.
TEST_F(SaveTest, AnUneditedTextReadsTheFileSaveAsWrote)
{
    const QString path = MakeFile("big.log", 12 << 20);
    const QByteArray original = ReadFile(path);
    const QString target = Path("copy.log");
    Open(path);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("head-");
    uint32_t format = 0;
    ASSERT_EQ(m_doc->m_pBuffer->Undo(format), 1);
    m_doc->m_pBuffer->Recount();
    ASSERT_EQ(m_doc->SaveAs(target), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(m_doc->m_strMappedPath, target);
    EXPECT_EQ(m_doc->m_bTempCopy, 0);

    ASSERT_EQ(std::system(QString("printf changed > '%1'").arg(path).toLocal8Bit().constData()), 0);
    ASSERT_EQ(m_doc->m_pBuffer->Redo(format), 1);
    m_doc->m_pBuffer->Recount();
    EXPECT_EQ(Content(), "head-" + original);
    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(target), "head-" + original);
    ASSERT_EQ(m_doc->SaveAs(Path("other.log")), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(Path("other.log")), "head-" + original);
    EXPECT_EQ(ReadFile(path), "changed");
    EXPECT_EQ(m_messages.texts, QStringList());
}

// After Save As an edited text reads the file just written, so the file
// left behind may change and the text is still saved as the user has it.
// Versions that need bytes only the old file holds (a deleted range) read
// them there while it is as it was; once another program changed it, they
// are refused with its name and not shown, and a text already back on them
// is not saved.
TEST_F(SaveTest, AfterSaveAsOnlyVersionsThatNeedTheOldFileCheckIt)
{
    struct Case {
        const char* name;
        bool bChangeOld;
        bool bUndoFirst;  // back on the deleted range before the change
    };
    const Case cases[] = {
        {"the old file kept", false, false},
        {"the old file changed", true, false},
        {"the old file changed under the text", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_doc.reset();
        m_messages.texts.clear();
        const QString path = MakeFile("big.log", 12 << 20);
        const QString target = Path("copy.log");
        const QString other = Path("other.log");
        ::unlink(QFile::encodeName(target).constData());
        ::unlink(QFile::encodeName(other).constData());
        const QByteArray original = ReadFile(path);
        Open(path);
        ASSERT_EQ(m_doc->m_bTempCopy, 0);
        CDynamicBuffer* p = m_doc->m_pBuffer;
        const int v = p->PushVersion(0, 0);
        ASSERT_EQ(p->DeleteRange(v, 1000, 3 << 20), 1);
        p->Recount();
        Edit("typed-", 5);
        const QByteArray edited = original.left(5) + "typed-" + original.mid(5, 995) + original.mid(3 << 20);
        ASSERT_EQ(Content(), edited);
        ASSERT_EQ(m_doc->SaveAs(target), 1) << m_messages.texts.join("|").toStdString();
        EXPECT_EQ(m_doc->m_strMappedPath, target);
        EXPECT_EQ(ReadFile(target), edited);

        uint32_t format = 0;
        QString changed;
        if (c.bUndoFirst) {
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            EXPECT_EQ(Content(), original);
        }
        if (c.bChangeOld) {
            ASSERT_EQ(std::system(QString("printf changed > '%1'").arg(path).toLocal8Bit().constData()), 0);
        }

        if (!c.bChangeOld) {
            // Back on the old file's bytes, then an edit: the save streams
            // from both files, and Save As moves the text on again.
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            EXPECT_EQ(Content(), original);
            Edit("x");
            ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(target), "x" + original);
            ASSERT_EQ(m_doc->SaveAs(other), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(other), "x" + original);
            EXPECT_EQ(m_doc->m_strMappedPath, other);
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            EXPECT_EQ(Content(), original);
            EXPECT_EQ(m_messages.texts, QStringList());
        } else if (!c.bUndoFirst) {
            Edit("more-");
            ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(target), "more-" + edited);
            // The insert's versions lie in the new file and in memory.
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            ASSERT_EQ(p->UndoChecked(format, changed), 1);
            EXPECT_EQ(Content(), original.left(1000) + original.mid(3 << 20));
            // The deleted range is gone with the old file.
            const int nAt = p->GetCurrentVersion();
            EXPECT_EQ(p->UndoChecked(format, changed), -1);
            EXPECT_EQ(changed, path);
            EXPECT_EQ(p->GetCurrentVersion(), nAt);
            EXPECT_EQ(p->GetLowestVersion(), nAt);
            EXPECT_EQ(p->UndoChecked(format, changed), 0);
            EXPECT_EQ(Content(), original.left(1000) + original.mid(3 << 20));
            ASSERT_EQ(p->RedoChecked(format, changed), 1);
            ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(target), edited);
            EXPECT_EQ(m_messages.texts, QStringList());
        } else {
            EXPECT_EQ(m_doc->OnFileSave(), 0);
            EXPECT_EQ(ReadFile(target), edited);
            ASSERT_EQ(m_messages.texts.size(), 1);
            EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + path + "\" was changed by another program"))
                << m_messages.texts[0].toStdString();
            // Away from the range again, the text is the user's.
            ASSERT_EQ(p->RedoChecked(format, changed), 1);
            ASSERT_EQ(p->RedoChecked(format, changed), 1);
            EXPECT_EQ(Content(), edited);
            Edit("z");
            ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(target), "z" + edited);
        }
        EXPECT_EQ(ReadFile(path), c.bChangeOld ? QByteArray("changed") : original);
    }
}

// Save As onto another name of the file left behind (a hard link, so it
// is written in place) keeps the older versions that read it: they read
// the old content the save kept, not the new text, and ask nothing.
TEST_F(SaveTest, OlderVersionsReadTheKeptContentOfAnOldFileWrittenInPlace)
{
    const QString path = MakeFile("big.log", 12 << 20);
    const QString alias = Path("alias.log");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(alias).constData()), 0);
    const QByteArray original = ReadFile(path);
    Open(path);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    CDynamicBuffer* p = m_doc->m_pBuffer;
    const int v = p->PushVersion(0, 0);
    ASSERT_EQ(p->DeleteRange(v, 100, 2 << 20), 1);
    p->Recount();
    const QByteArray edited = original.left(100) + original.mid(2 << 20);
    ASSERT_EQ(m_doc->SaveAs(Path("copy.log")), 1) << m_messages.texts.join("|").toStdString();
    ASSERT_EQ(m_doc->SaveAs(alias), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(path), edited);
    uint32_t format = 0;
    QString changed;
    EXPECT_EQ(p->UndoChecked(format, changed), 1) << changed.toStdString();
    EXPECT_EQ(Content(), original);
    EXPECT_EQ(m_messages.texts, QStringList());
    EXPECT_EQ(Entries(m_dir.path()).filter(".CV"), QStringList());
}

// Whichever way the document read its file (whole, through a private copy,
// in place), a Save over a file another program changed asks whether to
// save over it: No writes nothing and keeps the edits, Yes writes them; it
// never reloads. Text still read from the changed file itself is never
// written: the message says so.
TEST_F(SaveTest, ASaveOverAFileAnotherProgramChangedAsksToSaveOverIt)
{
    struct Case {
        const char* name;
        int64_t size;  // 0: twenty short lines
        bool bInPlace;
        bool bReplaced;  // replaced under the name, size and time kept
    };
    const Case cases[] = {
        {"read whole", 0, false, false},
        {"read whole, replaced with the same size and time", 0, false, true},
        {"read through a copy", 5 << 20, false, false},
        {"read in place, replaced with the same size and time", 12 << 20, true, true},
        {"read in place, appended to", 12 << 20, true, false},
    };
    int nAnswer = IDNO;
    SetMessageBoxHandler([&](const QString& text, const QString&, unsigned type) {
        m_messages.texts << text;
        m_messages.types.push_back(type);
        return nAnswer;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("twenty.txt");
        if (c.size) {
            MakeFile("twenty.txt", c.size);
        } else {
            QByteArray lines;
            for (int i = 1; i <= 20; ++i)
                lines += "line " + QByteArray::number(i) + "\n";
            WriteFile(path, lines);
        }
        const QByteArray original = ReadFile(path);
        Open(path);
        ASSERT_EQ(m_doc->m_bMapped && !m_doc->m_bTempCopy, c.bInPlace);
        Edit("typed-");
        QByteArray theirs = original + "x\n";
        if (c.bReplaced) {
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            theirs = original;
            theirs[0] = theirs[0] == 'L' ? 'M' : 'L';
            WriteFile(path, theirs);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        } else {
            ASSERT_EQ(std::system(QString("printf 'x\\n' >> '%1'").arg(path).toLocal8Bit().constData()), 0);
        }
        m_frame.calls.clear();
        m_messages.Clear();
        nAnswer = IDNO;
        EXPECT_EQ(m_doc->OnFileSave(), 0);
        EXPECT_EQ(m_frame.calls, QStringList());
        ASSERT_EQ(m_messages.texts.size(), 1);
        // Text read in place from a file that only grew still has its
        // bytes: asked about as any other change.
        EXPECT_EQ(m_messages.texts[0], "\"" + path + "\" was changed by another program since it was opened or "
                                                     "last saved. Do you want to save over it?");
        EXPECT_EQ(m_messages.types[0], unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        EXPECT_EQ(ReadFile(path), theirs);
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"twenty.txt"});

        nAnswer = IDYES;
        m_messages.Clear();
        ASSERT_EQ(m_doc->OnFileSave(), 1);
        EXPECT_EQ(m_messages.texts.size(), 1);
        EXPECT_EQ(ReadFile(path), "typed-" + original);
        EXPECT_EQ(m_doc->IsChanged(), 0);
        // Nothing asks again, and the text is still the user's.
        Edit("more-");
        m_messages.Clear();
        ASSERT_EQ(m_doc->OnFileSave(), 1);
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(path), "more-typed-" + original);
        EXPECT_EQ(Content(), "more-typed-" + original);
        m_doc.reset();
        QFile::remove(path);
    }
}

// Another program writes the file while the save copies or streams it:
// the save fails with a message, leaves that program's bytes in place and
// no file of its own behind, and the next Save asks (or, for text read in
// place from the changed file, refuses).
TEST_F(SaveTest, AFileWrittenByAnotherProgramDuringTheSaveIsLeftAsThatProgramLeftIt)
{
    struct Case {
        const char* name;
        int64_t size;
        bool bInPlace;
    };
    const Case cases[] = {
        {"read through a copy", 5 << 20, false},
        {"read in place", 12 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = MakeFile("busy.log", c.size);
        const QByteArray name = QFile::encodeName(path);
        Open(path);
        ASSERT_EQ(m_doc->m_bMapped && !m_doc->m_bTempCopy, c.bInPlace);
        Edit("typed-");
        // Every byte goes through the writes, where the other program
        // strikes once: the same size, bytes changed in the middle.
        SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::Clone ? EOPNOTSUPP : 0; });
        auto bStruck = std::make_shared<bool>(false);
        SetWriteFaultHook([bStruck, name](int, size_t) -> long {
            if (!std::exchange(*bStruck, true)) {
                const int fd = ::open(name.constData(), O_WRONLY);
                EXPECT_EQ(::pwrite(fd, "THEIRS", 6, 4096), 6);
                ::close(fd);
            }
            return 0;
        });
        m_messages.Clear();
        m_frame.calls.clear();
        EXPECT_EQ(m_doc->OnFileSave(), 0);
        ClearWriteFaults();
        SetSaveFaultHookForTests(nullptr);
        ASSERT_TRUE(*bStruck);
        ASSERT_EQ(m_messages.texts.size(), 1);
        EXPECT_EQ(m_messages.texts[0], "\"" + path +
                                           "\" was changed by another application while it was being saved. It was "
                                           "left as that application left it, and the document was not saved.");
        const QByteArray now = ReadFile(path);
        ASSERT_EQ(now.size(), c.size);
        EXPECT_EQ(now.mid(4096, 6), "THEIRS");
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"busy.log"});
        EXPECT_EQ(Entries(m_privateDir).size(), c.bInPlace ? 0 : 1) << "only the copy the open made";
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_EQ(m_frame.calls, QStringList());

        m_messages.Clear();
        EXPECT_EQ(m_doc->OnFileSave(), 0);
        ASSERT_EQ(m_messages.texts.size(), 1);
        EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + path + "\" was changed by another program"));
        EXPECT_EQ(m_messages.texts[0].endsWith("Do you want to save over it?"), !c.bInPlace);
        EXPECT_EQ(ReadFile(path), now);
        m_doc.reset();
        QFile::remove(path);
    }
}

// Every Save As flushes its file and reads its close() before it reports
// success, also to a free name: a network file system may fail either. A
// file another program puts under that name while the save writes is left
// as it is, and the save says so.
TEST_F(SaveTest, EveryNewFileIsFlushedAndClosedAndAFreeNameTakenMeanwhileIsLeftAlone)
{
    const QString path = Path("a.txt");
    WriteFile(path, "text");
    Open(path);
    int nFlushes = 0;
    int nCloseError = 0;
    SetSaveFaultHookForTests([&](SaveCall c) {
        nFlushes += c == SaveCall::Fsync;
        return c == SaveCall::Close ? nCloseError : 0;
    });
    struct Case {
        const char* name;
        const char* target;
        bool bExists;
        bool bAppears;  // made by another program while the save writes
        int nCloseError;  // close() fails with it
    };
    const Case cases[] = {
        {"a free name", "new.txt", false, false, 0},
        {"over a file", "old.txt", true, false, 0},
        {"a name taken meanwhile", "late.txt", false, true, 0},
        {"a name that is not UTF-8 taken meanwhile", "late\xE9.txt", false, true, 0},
        {"a free name, close fails", "quota.txt", false, false, EDQUOT},
        {"over a file, close fails", "older.txt", true, false, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = Path(PathFromNative(c.target));
        const QByteArray native = PathToNative(target);
        if (c.bExists)
            WriteFile(target, "old");
        if (c.bAppears)
            SetWriteFaultHook([&](int, size_t) -> long {
                if (::access(native.constData(), F_OK) != 0) {
                    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                    EXPECT_GE(fd, 0);
                    EXPECT_EQ(::write(fd, "theirs", 6), 6);
                    ::close(fd);
                }
                return 0;
            });
        nFlushes = 0;
        nCloseError = c.nCloseError;
        Edit("x");
        const QString before = m_doc->GetFilePath();
        const QByteArray old = ReadFile(target);
        m_messages.Clear();
        ASSERT_EQ(m_doc->SaveAs(target), c.bAppears || c.nCloseError ? 0 : 1);
        ClearWriteFaults();
        EXPECT_EQ(nFlushes, 1);
        if (c.nCloseError) {
            // A failed save: the document keeps its file and edits.
            ASSERT_EQ(m_messages.texts.size(), 1);
            EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + target + "\" could not be saved: the text could not be "
                                                       "written into a new file in \"" + m_dir.path() + "\". "))
                << m_messages.texts[0].toStdString();
            EXPECT_EQ(ReadFile(target), old);
            EXPECT_EQ(QFile::exists(target), c.bExists);
            EXPECT_EQ(m_doc->GetFilePath(), before);
            EXPECT_EQ(m_doc->IsChanged(), 1);
            EXPECT_FALSE(Entries(m_dir.path()).join("|").contains("$CV.TMP"));
        } else if (c.bAppears) {
            EXPECT_EQ(ReadFile(target), "theirs");
            EXPECT_EQ(m_messages.texts, QStringList{"\"" + target + "\" was changed by another application while it "
                                                    "was being saved. It was left as that application left it, and "
                                                    "the document was not saved."});
            EXPECT_EQ(m_doc->GetFilePath(), before);
            EXPECT_EQ(m_doc->IsChanged(), 1);
            EXPECT_FALSE(Entries(m_dir.path()).join("|").contains("$CV.TMP"));
        } else {
            EXPECT_EQ(ReadFile(target), Content());
        }
        // The temporary folder's clean-up cannot name a file that is not UTF-8.
        ::unlink(native.constData());
    }
}

TEST_F(SaveTest, SaveAsMakesFoldersRepicksTheTypeOnANewExtensionAndFailsCleanly)
{
    const QString path = Path("a.txt");
    WriteFile(path, "text");
    Open(path);
    Edit("more ");
    const QString target = Path("new/deeper/a.c");
    ASSERT_EQ(m_doc->SaveAs(target), 1);
    EXPECT_EQ(ReadFile(target), "more text");
    EXPECT_EQ(ReadFile(path), "text");
    EXPECT_EQ(m_doc->GetFilePath(), target);
    EXPECT_EQ(m_doc->GetTitle(), target);
    EXPECT_EQ(m_doc->IsChanged(), 0);
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"msg2008", "filetype", "reload", "msg2022"}));
    EXPECT_TRUE(m_frame.calls.contains("close:" + target + ":0"));
    EXPECT_TRUE(m_frame.calls.contains("recent:" + target));

    m_view.calls.clear();
    Edit("b ");
    ASSERT_EQ(m_doc->SaveAs(Path("new/deeper/b.c")), 1);
    EXPECT_EQ(m_view.calls, (std::vector<std::string>{"msg2008", "msg2022"}));

    // A failed write leaves nothing at the target.
    Edit("c ");
    FailWritesAfter(0);
    EXPECT_EQ(m_doc->SaveAs(Path("new/c.txt")), 0);
    ClearWriteFaults();
    EXPECT_EQ(Entries(Path("new")), QStringList());

    // A temporary file that cannot be removed after a failed move is named.
    m_messages.Clear();
    SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Rename || c == SaveCall::RemoveTemp ? EIO : 0; });
    EXPECT_EQ(m_doc->SaveAs(Path("new/e.txt")), 0);
    SetSaveFaultHookForTests(nullptr);
    ASSERT_EQ(m_messages.texts.size(), 2);
    EXPECT_EQ(m_messages.texts[1], "Failed to delete file after failed SaveAs: \n" + Path("new/e.txt") + "$CV.TMP");
    QFile::remove(Path("new/e.txt") + "$CV.TMP");

    // Folders that cannot be made are named.
    m_messages.Clear();
    WriteFile(Path("plainfile"), "");
    EXPECT_EQ(m_doc->SaveAs(Path("plainfile/sub/d.txt")), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "Fail to create directory \"" + Path("plainfile") + "\"!");
}

TEST_F(SaveTest, SaveAsOfAFileReadInPlaceAsksForTheNameFirstAndCopiesNothingPrivate)
{
    const QString path = MakeFile("big.log", 12 << 20);
    Open(path);
    ASSERT_EQ(m_doc->m_bMapped, 1);
    Edit("mine-");
    // The file changes while the dialog is open: nothing is copied.
    const QByteArray name = QFile::encodeName(path);
    bool bChangeInDialog = false;
    struct Prompting : FakeFrame {
        std::function<void()> during;
        int PromptFileName(QString& p, int nTitleId) override
        {
            if (during)
                during();
            return FakeFrame::PromptFileName(p, nTitleId);
        }
    } frame;
    frame.during = [&] {
        EXPECT_EQ(Entries(m_privateDir), QStringList()) << "nothing copied before the name is chosen";
        if (bChangeInDialog) {
            ASSERT_EQ(::truncate(name.constData(), 100), 0);
        }
    };
    SetDocFrameServices(&frame);

    // Cancelled: no copy in the private folder, the document still reads its
    // own file.
    EXPECT_EQ(m_doc->SaveAs(QString()), 0);
    EXPECT_EQ(frame.calls, QStringList{QString("prompt:%1:%2").arg(AFX_IDS_SAVEFILE).arg(path)});
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(m_doc->m_bTempCopy, 0);

    // Cut while the dialog was open: the name chosen stays unwritten.
    frame.calls.clear();
    frame.answer = Path("copy.log");
    bChangeInDialog = true;
    m_messages.Clear();
    EXPECT_EQ(m_doc->SaveAs(QString()), 0);
    EXPECT_EQ(frame.calls.size(), 1);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_TRUE(m_messages.texts[0].endsWith("may now hold that program's bytes. Save it under another name anyway?"));
    EXPECT_FALSE(QFile::exists(Path("copy.log")));
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    ASSERT_EQ(m_doc->ReloadDocument(), 1);

    // A name chosen: the text streams from the file into the new one,
    // whichever way the kernel copies, and the document goes on reading
    // its file.
    bChangeInDialog = false;
    MakeFile("big.log", 12 << 20);
    enum { CLONE, KERNEL_COPY, READ_AND_WRITE };
    for (const int nWay : {CLONE, KERNEL_COPY, READ_AND_WRITE}) {
        SCOPED_TRACE(nWay);
        ASSERT_EQ(m_doc->ReloadDocument(), 1);
        ASSERT_EQ(m_doc->m_bTempCopy, 0);
        Edit("mine-");
        SetSaveFaultHookForTests([nWay](SaveCall c) { return nWay != CLONE && c == SaveCall::Clone ? EOPNOTSUPP : 0; });
        // The kernel refuses its copy between these files once.
        auto refused = std::make_shared<bool>(nWay != READ_AND_WRITE);
        SetWriteFaultHook([refused](int, size_t) -> long { return std::exchange(*refused, true) ? 0 : -EXDEV; });
        frame.calls.clear();
        const QString target = Path(QString("%1.log").arg(nWay));
        frame.answer = target;
        ASSERT_EQ(m_doc->SaveAs(QString()), 1);
        SetSaveFaultHookForTests(nullptr);
        ClearWriteFaults();
        EXPECT_EQ(m_doc->m_bTempCopy, 0);
        EXPECT_EQ(Entries(m_privateDir), QStringList());
        EXPECT_EQ(ReadFile(target), "mine-" + ReadFile(path));
        EXPECT_EQ(Content(), ReadFile(target));
        // Back to the original for the next round.
        m_doc.reset();
        EXPECT_EQ(Entries(m_privateDir), QStringList());
        Open(path);
    }
    SetDocFrameServices(&m_frame);
}

TEST_F(SaveTest, UntitledSaveAsksForANameAndACancelChangesNothing)
{
    Open("File1");
    Edit("abc");
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    EXPECT_EQ(m_frame.calls, QStringList{QString("prompt:%1:File1").arg(AFX_IDS_SAVEFILE)});
    EXPECT_EQ(m_doc->GetFilePath(), "File1");
    EXPECT_EQ(m_doc->IsChanged(), 1);
    m_frame.answer = Path("named.txt");
    EXPECT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(ReadFile(Path("named.txt")), "abc");
    EXPECT_EQ(m_doc->GetFilePath(), Path("named.txt"));

    // Without a view nothing is saved.
    m_doc->RemoveWatcher(&m_view);
    m_messages.Clear();
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    EXPECT_EQ(m_messages.texts, QStringList{"Serialize(CArchive& ar) View not found."});
}

// The text is encrypted as it is read: no plain copy is written anywhere,
// so a full private folder does not stop the save.
TEST_F(SaveTest, EncryptedSavesWriteOnlyCiphertextBesideTheTarget)
{
    const QString path = Path("s.txt");
    WriteFile(path, "secret");
    Open(path);
    FillPrivateFolder();
    Edit("top ");
    m_doc->SetPassword("pw");
    m_doc->SetSaveAsFlags(1, 0);
    const QString target = Path("s.enc");
    ASSERT_EQ(m_doc->SaveAs(target), 1);
    EXPECT_EQ(m_doc->IsEncrypted(), 1);
    EXPECT_EQ(m_doc->m_bSaveAsEncrypted, 0);
    EXPECT_FALSE(ReadFile(target).contains("secret"));
    EXPECT_EQ(Decrypted(target), "top secret");

    Edit("very ");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_FALSE(ReadFile(target).contains("secret"));
    EXPECT_EQ(Decrypted(target), "very top secret");
    EXPECT_EQ(Entries(m_privateDir), QStringList());

    m_doc->SetSaveAsFlags(0, 1);
    ASSERT_EQ(m_doc->SaveAs(Path("s.plain")), 1);
    EXPECT_EQ(m_doc->IsEncrypted(), 0);
    EXPECT_EQ(ReadFile(Path("s.plain")), "very top secret");
    ClearWriteFaults();

    // More than one piece of the cipher, from a file read in place.
    const QString big = MakeFile("big.log", 12 << 20);
    const QByteArray original = ReadFile(big);
    Open(big);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    FillPrivateFolder();
    Edit("head-", 1000);
    m_doc->SetPassword("pw");
    m_doc->SetSaveAsFlags(1, 0);
    ASSERT_EQ(m_doc->SaveAs(Path("big.enc")), 1) << m_messages.texts.join("|").toStdString();
    ClearWriteFaults();
    EXPECT_EQ(Decrypted(Path("big.enc")), original.left(1000) + "head-" + original.mid(1000));
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(m_messages.texts, QStringList());
}

// Open Encrypted Files reads the file through its decryption: no plain text
// of it reaches any file at the open, the edits or the Save, whichever way
// the size rule would read a plain file of its size.
TEST_F(SaveTest, AnEncryptedFileIsOpenedEditedAndSavedWithoutPlainTextOnDisk)
{
    const QByteArray marker = "ZQXPLAIN-MARKER-1";
    auto plainText = [&marker](int64_t size) {
        QByteArray text;
        for (int line = 1; text.size() < size; ++line)
            text += marker + " confidential payroll line " + QByteArray::number(line) + "\n";
        return text.left(qsizetype(size));
    };
    struct Case {
        int64_t size;
        const char* password;
    };
    // Sizes a plain file is read whole, copied and read in place at.
    const Case cases[] = {
        {100, "pw"},
        {200000, "pw"},
        {OPEN_MAP_IN_PLACE_FROM + 7, "pw"},
        {100, "wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.password);
        const bool bRight = QByteArray(c.password) == "pw";
        const QString path = Path("payroll.enc");
        const QByteArray plain = plainText(c.size);
        WriteFile(path, plain);
        QString error;
        ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "pw", error, 0, 0), 1) << error.toStdString();
        const QByteArray encrypted = ReadFile(path);
        ASSERT_EQ(FilesHolding(m_dir.path(), marker), QStringList());

        m_messages.Clear();
        OpenEncrypted(path, c.password);
        ASSERT_TRUE(m_doc);
        EXPECT_EQ(m_doc->IsEncrypted(), 1);
        EXPECT_EQ(m_doc->m_pBuffer->GetTotalLength(), c.size);
        EXPECT_EQ(Content() == plain, bRight);
        EXPECT_EQ(m_messages.texts.size(), bRight ? 0 : 1) << "a wrong password is told";
        EXPECT_EQ(m_doc->FileChangedSinceRecorded(), 0) << "the encrypted file is the one recorded";
        EXPECT_EQ(FilesHolding(m_dir.path(), marker), QStringList()) << "after the open";

        Edit("edited ");
        Edit(" middle ", c.size / 2);
        EXPECT_EQ(FilesHolding(m_dir.path(), marker), QStringList()) << "after the edits";
        m_messages.Clear();
        if (bRight) {
            ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
            QByteArray edited = "edited " + plain;
            edited.insert(qsizetype(c.size / 2), " middle ");
            EXPECT_FALSE(ReadFile(path).contains(marker));
            EXPECT_TRUE(DecryptedInMemory(path, "pw") == edited);
            EXPECT_TRUE(Content() == edited);
            EXPECT_EQ(m_doc->IsEncrypted(), 1);
            EXPECT_EQ(m_doc->FileChangedSinceRecorded(), 0);
        } else {
            // Refused as before: the warning at the open, the question at
            // the Save, declined, and the file byte for byte.
            EXPECT_EQ(m_doc->OnFileSave(), 0);
            EXPECT_TRUE(m_messages.texts.value(0).endsWith("Save anyway?"));
            EXPECT_EQ(ReadFile(path), encrypted);
        }
        EXPECT_EQ(FilesHolding(m_dir.path(), marker), QStringList()) << "after the Save";
        if (bRight) {
            // Save As Non-Encrypted writes the text, never the copy's bytes.
            const QByteArray text = Content();
            m_doc->SetSaveAsFlags(0, 1);
            ASSERT_EQ(m_doc->SaveAs(Path("plain.txt")), 1) << m_messages.texts.join("|").toStdString();
            EXPECT_TRUE(ReadFile(Path("plain.txt")) == text);
            EXPECT_EQ(m_doc->IsEncrypted(), 0);
            QFile::remove(Path("plain.txt"));
        }
        m_doc.reset();
        EXPECT_EQ(Entries(m_privateDir).filter("CV"), QStringList()) << "the copy goes with the document";
        QFile::remove(path);
    }
}

TEST_F(SaveTest, AProbablyWrongPasswordIsToldAtOpenAndASaveOverTheFileAsksFirst)
{
    // 37 bytes: the last block holds 11 fill bytes a wrong password turns
    // into others; 32 bytes have no fill and nothing to lose.
    struct Case {
        const char* name;
        QByteArray text;
        const char* password;
        bool bWarned;
    };
    const Case cases[] = {
        {"wrong password", "a secret text of thirty-seven bytes.\n", "wrong", true},
        {"right password", "a secret text of thirty-seven bytes.\n", "right", false},
        {"no fill", "a secret text of 32 bytes, long\n", "wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("s.enc");
        WriteFile(path, c.text);
        QString error;
        ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "right", error, 1, 0), 1);
        const QByteArray encrypted = ReadFile(path);
        EXPECT_EQ(CAESEncrypt::FillMatches(path, c.password), c.bWarned ? 0 : 1);

        m_messages.Clear();
        OpenEncrypted(path, c.password);
        EXPECT_EQ(m_messages.texts.size(), c.bWarned ? 1 : 0);
        if (c.bWarned) {
            EXPECT_TRUE(m_messages.texts.value(0).startsWith("The password for \"" + path + "\" is probably wrong"));
        }
        const QByteArray opened = Content();
        EXPECT_EQ(opened == c.text, QByteArray(c.password) == "right");

        // An edit, then Save, declined (the recorder answers neither Yes
        // nor No: the box's closing).
        Edit("x");
        m_messages.Clear();
        const int nSaved = m_doc->OnFileSave();
        EXPECT_EQ(nSaved, c.bWarned ? 0 : 1);
        EXPECT_EQ(m_messages.texts.size(), c.bWarned ? 1 : 0);
        if (c.bWarned) {
            EXPECT_TRUE(m_messages.texts.value(0).endsWith("Save anyway?"));
            EXPECT_EQ(ReadFile(path), encrypted) << "the file byte for byte";
            EXPECT_EQ(Entries(m_dir.path()), QStringList{"s.enc"});
            EXPECT_EQ(m_doc->IsChanged(), 1);
            // Save As under another name writes no file over and asks nothing.
            m_messages.Clear();
            ASSERT_EQ(m_doc->SaveAs(Path("other.enc")), 1);
            EXPECT_EQ(m_messages.texts, QStringList());
            EXPECT_EQ(ReadFile(path), encrypted);
            QFile::remove(Path("other.enc"));
        } else {
            error.clear();
            ASSERT_EQ(CAESEncrypt::DecryptFile(path, path, c.password, error, 0, 0), 1);
            EXPECT_EQ(ReadFile(path), "x" + opened);
        }
        m_doc.reset();
    }
}

TEST_F(SaveTest, TypingAfterAnUndoBelowTheSavedVersionCountsAsChanged)
{
    const QString path = Path("u.txt");
    WriteFile(path, "u");
    Open(path);
    Edit("1");
    Edit("2");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    ASSERT_EQ(m_view.m_nSavedVersion, 2);
    uint32_t format = 0;
    ASSERT_EQ(m_doc->m_pBuffer->Undo(format), 1);
    m_doc->m_pBuffer->Recount();
    Edit("x");  // version 2 again, with other text
    m_view.CheckSavedVersion(m_doc->m_pBuffer->GetCurrentVersion());
    EXPECT_EQ(m_doc->m_pBuffer->GetCurrentVersion(), 2);
    EXPECT_EQ(m_doc->IsChanged(), 1);
    // An edit that does not land on the saved number leaves it alone.
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    Edit("y");
    m_view.CheckSavedVersion(m_doc->m_pBuffer->GetCurrentVersion());
    EXPECT_EQ(m_view.m_nSavedVersion, 2);
    m_view.MarkModified();
    EXPECT_EQ(m_view.m_nSavedVersion, -1);
    EXPECT_EQ(m_view.calls.back(), "title");
}

// Runs fn with the effective user and group ids of another user that
// belongs to the given supplementary groups, then returns to root.
void AsUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<void()>& fn)
{
    ASSERT_EQ(::setgroups(groups.size(), groups.data()), 0);
    ASSERT_EQ(::setegid(gid), 0);
    ASSERT_EQ(::seteuid(uid), 0);
    fn();
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
    ASSERT_EQ(::setgroups(0, nullptr), 0);
}

// The errno with which that user fails to open the file name for reading,
// 0 when it may.
int ReadErrorAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const QByteArray& name)
{
    int nError = -1;
    AsUser(uid, gid, std::move(groups), [&] {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        nError = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
    });
    return nError;
}

// Saves doc as saver (0: root, else that user with groups).
int SaveAsUser(CVorlindelDoc& doc, uid_t saver, const std::vector<gid_t>& groups = {})
{
    int nSaved = -1;
    if (saver == 0)
        nSaved = doc.OnFileSave();
    else
        AsUser(saver, saver, groups, [&] { nSaved = doc.OnFileSave(); });
    return nSaved;
}

// The flush of a folder after a name in it changed. A file system that
// gives its folders none (the kernel answers EINVAL) is no failure, and
// nothing is said. One that fails (EIO) once the new text has its name
// leaves the save done and says what is in doubt, once for a folder; one
// before anything is written (a kept copy, a backup about to be written
// over) stops the save with the file as it was, and a backup that has its
// name is not called one that could not be kept.
TEST_F(SaveTest, AFolderFlushIsNoFailureWhereFoldersHaveNoneAndIsToldAsWhatItIsWhereItFails)
{
    enum How { Save, InPlace, SaveAsNew };
    // "|" between messages; %F the file saved, %D its folder, %B its backup.
    const char* saved = "\"%F\" was saved, but its folder \"%D\" could not be flushed to disk, so a crash may still "
                        "undo the save. Input/output error.";
    const char* backupNotFlushed = "\"%F\" was saved, but the folder of its backup \"%B\" could not be flushed to "
                                   "disk, so a crash may still lose the backup. Input/output error.";
    const char* notKept = "\"%F\" could not be saved: the old version of \"%F\" could not be kept. Input/output error.";
    const char* keptNotFlushed = "\"%F\" could not be saved: its old version was kept as \"%B\", but the folder "
                                 "\"%D\" could not be flushed to disk, so nothing was written. Input/output error.";
    struct Case {
        const char* name;
        How how;
        int backup;
        int err;
        int nth;  // the folder flush that fails; 0: every one
        int result;
        QString messages;
        bool bNewText;       // the file holds the new text
        bool bBackupMade;    // the backup holds the old one
    };
    const QString both = QString(saved) + "|" + backupNotFlushed;
    const Case cases[] = {
        {"no flush, a save", Save, BACKUP_NO, EINVAL, 0, 1, "", true, false},
        {"no flush, a save with .BAK", Save, BACKUP_ADD_BAK, EINVAL, 0, 1, "", true, true},
        {"no flush, a save with a backup folder", Save, BACKUP_TO_DIR, EINVAL, 0, 1, "", true, true},
        {"no flush, in place", InPlace, BACKUP_NO, EINVAL, 0, 1, "", true, false},
        {"no flush, in place with .BAK", InPlace, BACKUP_ADD_BAK, EINVAL, 0, 1, "", true, true},
        {"no flush, in place with a backup folder", InPlace, BACKUP_TO_DIR, EINVAL, 0, 1, "", true, true},
        {"no flush, a new name", SaveAsNew, BACKUP_NO, EINVAL, 0, 1, "", true, false},
        {"failing, a save", Save, BACKUP_NO, EIO, 0, 1, saved, true, false},
        {"failing, a save with .BAK", Save, BACKUP_ADD_BAK, EIO, 0, 1, saved, true, true},
        {"failing, a save with a backup folder", Save, BACKUP_TO_DIR, EIO, 0, 1, both, true, true},
        {"failing, the backup's alone", Save, BACKUP_ADD_BAK, EIO, 2, 1, backupNotFlushed, true, true},
        {"failing, in place", InPlace, BACKUP_NO, EIO, 0, 0, notKept, false, false},
        {"failing, in place with .BAK", InPlace, BACKUP_ADD_BAK, EIO, 0, 0, notKept, false, false},
        {"failing, in place with a backup folder", InPlace, BACKUP_TO_DIR, EIO, 0, 0, notKept, false, false},
        {"failing, the .BAK's name of an in-place save", InPlace, BACKUP_ADD_BAK, EIO, 2, 0, keptNotFlushed, false,
         true},
        {"failing, a new name", SaveAsNew, BACKUP_NO, EIO, 0, 1, saved, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("f%1").arg(&c - cases));
        const QString backups = Path(QString("b%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/f.txt";
        const QString saveAs = folder + "/g.txt";
        const QString shown = c.how == SaveAsNew ? saveAs : path;
        const QString backup = c.backup == BACKUP_ADD_BAK ? path + ".BAK" : backups + "/f.txt";
        WriteFile(path, "old");
        QStringList expected{"f.txt"};
        if (c.how == InPlace) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/alias").constData()), 0);
            expected << "alias";
        }
        if (c.how == SaveAsNew)
            expected << "g.txt";
        if (c.backup == BACKUP_ADD_BAK && c.bBackupMade)
            expected << "f.txt.BAK";
        expected.sort();
        SetBackup(c.backup, backups);
        Open(path);
        Edit("new-");
        m_messages.Clear();
        auto nFlushes = std::make_shared<int>(0);
        SetSaveFaultHookForTests([nFlushes, c](SaveCall call) {
            return call == SaveCall::FolderSync && (++*nFlushes == c.nth || c.nth == 0) ? c.err : 0;
        });
        EXPECT_EQ(c.how == SaveAsNew ? m_doc->SaveAs(saveAs) : m_doc->OnFileSave(), c.result);
        SetSaveFaultHookForTests(nullptr);
        SetBackup(BACKUP_NO);
        const QString messages = QString(c.messages)
                                     .replace("%F", shown)
                                     .replace("%D", folder)
                                     .replace("%B", backup);
        EXPECT_EQ(m_messages.texts, messages.isEmpty() ? QStringList() : messages.split("|"));
        for (const unsigned type : m_messages.types)
            EXPECT_EQ(type & MB_ICONMASK, c.result ? unsigned(MB_ICONWARNING) : unsigned(MB_ICONERROR));
        EXPECT_EQ(ReadFile(shown), c.bNewText ? "new-old" : "old");
        EXPECT_EQ(m_doc->IsChanged(), c.result ? 0 : 1);
        if (c.bBackupMade)
            EXPECT_EQ(ReadFile(backup), "old");
        else
            EXPECT_FALSE(QFile::exists(backup));
        EXPECT_EQ(Entries(folder), expected);
        EXPECT_EQ(ListedTempFiles(), QStringList());
        // The file saved is the one recorded: the next save asks nothing.
        if (c.result) {
            Edit("more-");
            m_messages.Clear();
            EXPECT_EQ(m_doc->OnFileSave(), 1);
            EXPECT_EQ(m_messages.texts, QStringList());
            EXPECT_EQ(ReadFile(shown), "more-new-old");
        }
        m_doc.reset();
    }
}

// A backup that cannot take its name (a folder there, another user's file
// in a sticky backup folder) is, once the new text has the file's name,
// the only whole old version: it stays under the name it was made under,
// which the save names, and no start removes it.
TEST_F(SaveTest, ABackupThatCannotTakeItsNameStaysWhereItWasMadeAndIsNamed)
{
    struct Case {
        const char* name;
        int backup;
        uid_t saver;  // 0: root
        const char* reason;
    };
    const Case cases[] = {
        {"a folder at the .BAK's name", BACKUP_ADD_BAK, 0, "Is a directory."},
        {"another user's file in a sticky backup folder", BACKUP_TO_DIR, 4321, "Operation not permitted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saver && ::geteuid() != 0)
            continue;
        const QString folder = Path(QString("k%1").arg(&c - cases));
        const QString backups = Path(QString("kb%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/f.txt";
        WriteFile(path, "old");
        QString backup = path + ".BAK";
        if (c.backup == BACKUP_ADD_BAK) {
            ASSERT_TRUE(QDir().mkpath(backup));
        } else {
            backup = backups + "/f.txt";
            ASSERT_TRUE(QDir().mkpath(backups));
            WriteFile(backup, "theirs");
            ASSERT_EQ(::chown(QFile::encodeName(backup).constData(), 1234, 1234), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(backups).constData(), 01777), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.saver, c.saver), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), c.saver, c.saver), 0);
        }
        SetBackup(c.backup, backups);
        Open(path);
        Edit("new-");
        m_messages.Clear();
        EXPECT_EQ(SaveAsUser(*m_doc, c.saver), 1);
        SetBackup(BACKUP_NO);
        EXPECT_EQ(ReadFile(path), "new-old");
        ASSERT_EQ(m_messages.texts.size(), 1);
        const QString prefix = "\"" + path + "\" was saved, but its old version could not be kept as \"" + backup +
                               "\". " + c.reason + " It is kept as \"";
        const QString text = m_messages.texts[0];
        ASSERT_TRUE(text.startsWith(prefix) && text.endsWith("\".")) << text.toStdString();
        const QString kept = text.mid(prefix.size(), text.size() - prefix.size() - 2);
        EXPECT_TRUE(kept.startsWith(backup + ".CV")) << kept.toStdString();
        EXPECT_EQ(ReadFile(kept), "old");
        EXPECT_FALSE(ListedTempFiles().contains(kept));
        m_doc.reset();
        // A start leaves it.
        DeleteRegisteredTempFiles();
        EXPECT_EQ(ReadFile(kept), "old");
        if (c.backup == BACKUP_TO_DIR) {
            EXPECT_EQ(ReadFile(backup), "theirs");
        }
    }
}

// Where the file system has no rename that never replaces (a link and an
// unlink instead) and the old name cannot be removed, the save says so;
// the next start removes that name. A folder its owner may only write
// into, which cannot be opened to be flushed, is flushed with its file
// system, also through a backup of a file its owner may only write.
TEST_F(SaveTest, ASecondNameLeftIsToldAndAFolderTheUserMayOnlyWriteIsFlushedWithItsFileSystem)
{
    const QString path = Path("f.txt");
    WriteFile(path, "new-old");
    Open(path);

    const QString target = Path("g.txt");
    const QByteArray native = QFile::encodeName(target);
    m_messages.Clear();
    SetSaveFaultHookForTests([](SaveCall call) {
        return call == SaveCall::NoReplace ? EINVAL : call == SaveCall::UnlinkOld ? EBUSY : 0;
    });
    EXPECT_EQ(m_doc->SaveAs(target), 1);
    SetSaveFaultHookForTests(nullptr);
    QStringList names = Entries(m_dir.path());
    names.removeAll("f.txt");
    names.removeAll("g.txt");
    ASSERT_EQ(names.size(), 1) << names.join("|").toStdString();
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + target + "\" was saved, but the name \"" + Path(names[0]) +
                                            "\" its new text was written under could not be removed, so the file has "
                                            "two names. Device or resource busy."});
    EXPECT_EQ(ReadFile(target), "new-old");
    // Not held by this process: a save of the file takes its turn at once.
    Edit("more-");
    m_messages.Clear();
    EXPECT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(m_messages.texts, QStringList());
    m_doc.reset();
    // A start removes the second name while it holds the file saved.
    DeleteRegisteredTempFiles();
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"f.txt", "g.txt"}));
    EXPECT_EQ(ReadFile(target), "more-new-old");
    struct stat st;
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);

    // A folder its owner may only write into cannot be opened to be
    // flushed: its file system is, and the save ends as any other. The
    // link that backs up a file its owner may only write, which opens
    // nothing, is opened through /proc for that.
    if (::geteuid() != 0)
        return;
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    struct Case {
        const char* name;
        mode_t mode;
        int backup;
    };
    const Case cases[] = {
        {"a file", 0644, BACKUP_NO},
        {"a file its owner may only write, with .BAK", 0200, BACKUP_ADD_BAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString box = Path(QString("box%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(box));
        const QString boxed = box + "/b.txt";
        WriteFile(boxed, "old");
        ASSERT_EQ(::chown(QFile::encodeName(boxed).constData(), 4321, 4321), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(boxed).constData(), c.mode), 0);
        ASSERT_EQ(::chown(QFile::encodeName(box).constData(), 4321, 4321), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(box).constData(), 0300), 0);
        SetBackup(c.backup);
        Open(boxed);
        Edit("new-");
        m_messages.Clear();
        EXPECT_EQ(SaveAsUser(*m_doc, 4321), 1);
        SetBackup(BACKUP_NO);
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(boxed), "new-old");
        EXPECT_EQ(Mode(boxed), c.mode);
        if (c.backup == BACKUP_ADD_BAK) {
            EXPECT_EQ(ReadFile(boxed + ".BAK"), "old");
        }
        m_doc.reset();
    }
}

// A new file renamed over the old one keeps what the user can give it;
// where it could not take the old owner or group (another user's file the
// user may write, a group the user is not in) or could not be renamed (a
// sticky folder), the file is written in place, which keeps them all.
TEST_F(SaveTest, SaveKeepsOwnerGroupAndModeWritingInPlaceWhereANewFileCouldNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs root";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t mode;
        uid_t saver;                // 0: root
        std::vector<gid_t> groups;  // the saver's supplementary groups
        uid_t fileOwner;
        bool bInPlace;
    };
    const Case cases[] = {
        {"root", 0777, 0640, 0, {}, 1234, false},
        {"root, set-id bits", 0777, 06750, 0, {}, 1234, false},
        {"root, sticky folder", 01777, 0640, 0, {}, 1234, false},
        {"user in the file's group", 0777, 0664, 4321, {1235}, 1234, true},
        {"user outside the file's group", 0777, 0666, 4321, {}, 1234, true},
        {"the user's file, another group", 0777, 0664, 4321, {}, 4321, true},
        {"the user's file and group", 0777, 0664, 4321, {1235}, 4321, false},
        {"sticky folder, another user's file", 01777, 0666, 4321, {1235}, 1234, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder every user may write, as a shared project folder is.
        const QString folder = Path(QString("shared%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString path = folder + "/owned.txt";
        WriteFile(path, "theirs");
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), c.fileOwner, 1235), 0);
        ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        Open(path);
        Edit("edited-");
        m_messages.Clear();
        const int nSaved = SaveAsUser(*m_doc, c.saver, c.groups);
        EXPECT_EQ(nSaved, 1) << m_messages.texts.join("|").toStdString();
        EXPECT_EQ(ReadFile(path), "edited-theirs");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.fileOwner);
        EXPECT_EQ(st.st_gid, 1235u);
        EXPECT_EQ(st.st_ino == before.st_ino, c.bInPlace);
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(Entries(folder), QStringList{"owned.txt"});
        m_doc.reset();
    }
}

// A file with a second name, or in a folder the user may not write, is
// written in place once its old content is kept (as the backup, else a
// copy beside it or in the backup folder): every name holds the new text.
// A write that fails midway says where the old content is.
TEST_F(SaveTest, AFileWithOtherNamesOrInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    struct Case {
        const char* name;
        int64_t size;    // 0: a short text
        int backup;
        bool bLocked;    // the folder is not the (non-root) user's to write
        bool bFailWrite;
    };
    const Case cases[] = {
        {"linked, read whole", 0, BACKUP_NO, false, false},
        {"linked, read in place, backup", 12 << 20, BACKUP_ADD_BAK, false, false},
        {"linked, read in place", 12 << 20, BACKUP_NO, false, false},
        {"linked, the write fails", 0, BACKUP_NO, false, true},
        {"linked, the write and its undoing fail", 0, BACKUP_NO, false, true},
        {"folder the user may not write", 0, BACKUP_NO, true, false},
    };
    const QString spare = Path("spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bLocked && ::geteuid() != 0)
            continue;
        const QString folder = Path(QString("f%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/linked.log";
        const QString other = folder + "/other.log";
        if (c.size)
            MakeFile(QString("f%1/linked.log").arg(&c - cases), c.size);
        else
            WriteFile(path, "old text\n");
        const QByteArray original = ReadFile(path);
        if (c.bLocked) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4321), 0);
            ASSERT_EQ(::chown(QFile::encodeName(spare).constData(), 4321, 4321), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        } else {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        }
        SetBackup(c.backup, spare);
        Open(path);
        ASSERT_EQ(m_doc->m_bMapped && !m_doc->m_bTempCopy, c.size != 0);
        Edit("new-");
        m_messages.Clear();
        const bool bPutBack = c.bFailWrite && std::string(c.name).find("undoing") == std::string::npos;
        if (c.bFailWrite) {
            // The text's write stops after four bytes; the old content's
            // write back succeeds, or fails as well.
            const QByteArray target = QFile::encodeName(path);
            auto nWrites = std::make_shared<int>(0);
            SetWriteFaultHook([target, nWrites, bPutBack](int fd, size_t) -> long {
                char link[64];
                char where[4096];
                std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
                const ssize_t n = ::readlink(link, where, sizeof where - 1);
                if (n <= 0 || QByteArray(where, int(n)) != target)
                    return 0;
                const int k = (*nWrites)++;
                return k == 0 ? 4 : k == 1 || !bPutBack ? -ENOSPC : 0;
            });
        }
        int nSaved = -1;
        if (c.bLocked)
            AsUser(4321, 4321, {}, [&] { nSaved = m_doc->OnFileSave(); });
        else
            nSaved = m_doc->OnFileSave();
        ClearWriteFaults();
        QStringList left = Entries(folder);
        if (c.bFailWrite) {
            EXPECT_EQ(nSaved, 0);
            ASSERT_EQ(m_messages.texts.size(), 1);
            EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + path + "\" could not be saved: writing it in place failed."));
            EXPECT_EQ(m_doc->IsChanged(), 1);
            // The save ended: nothing is left listed as cut short.
            EXPECT_EQ(TakeUnfinishedSaves().size(), 0);
            if (bPutBack) {
                // The half-written file holds its old content again, which
                // is no change of another program's to ask about.
                EXPECT_EQ(left, (QStringList{"linked.log", "other.log"}));
                EXPECT_EQ(ReadFile(path), original);
                EXPECT_EQ(ReadFile(other), original);
                // The system's reason reads as a sentence of its own.
                EXPECT_EQ(m_messages.texts[0], "\"" + path + "\" could not be saved: writing it in place failed. No "
                                                              "space left on device. Its old content was put back.");
                int bChanged = 0, bRemoved = 0;
                m_doc->CheckChangedOnDisk(bChanged, bRemoved);
                EXPECT_EQ(bChanged, 0);
                EXPECT_EQ(bRemoved, 0);
            } else {
                ASSERT_EQ(left.size(), 3) << left.join("|").toStdString();
                left.removeAll("linked.log");
                left.removeAll("other.log");
                const QString kept = folder + "/" + left.value(0);
                EXPECT_TRUE(left.value(0).startsWith("linked.log.CV"));
                EXPECT_EQ(ReadFile(kept), original);
                EXPECT_EQ(ReadFile(path).left(4), "new-");
                EXPECT_EQ(m_messages.texts[0], "\"" + path + "\" could not be saved: writing it in place failed. No "
                                                              "space left on device. It now holds part of the new "
                                                              "text; its old version is kept in \"" + kept + "\".");
            }
            m_doc.reset();
            continue;
        }
        EXPECT_EQ(nSaved, 1) << m_messages.texts.join("|").toStdString();
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(path), "new-" + original);
        if (!c.bLocked) {
            EXPECT_EQ(ReadFile(other), "new-" + original);
        }
        EXPECT_EQ(Content(), "new-" + original);
        QStringList expected{"linked.log"};
        if (!c.bLocked)
            expected << "other.log";
        if (c.backup == BACKUP_ADD_BAK) {
            expected << "linked.log.BAK";
            EXPECT_EQ(ReadFile(path + ".BAK"), original);
        }
        expected.sort();
        EXPECT_EQ(left, expected);
        EXPECT_EQ(Entries(spare), QStringList());
        EXPECT_EQ(Entries(m_privateDir), QStringList());
        // The document goes on: the next Save writes without a question.
        Edit("more-");
        ASSERT_EQ(m_doc->OnFileSave(), 1);
        EXPECT_EQ(ReadFile(path), "more-new-" + original);
        m_doc.reset();
    }
    SetBackup(BACKUP_NO);

    // Save As over a linked file: both of its names get the text.
    const QString mine = Path("mine.txt");
    const QString theirs = Path("theirs.txt");
    WriteFile(mine, "mine\n");
    WriteFile(theirs, "theirs\n");
    ASSERT_EQ(::link(QFile::encodeName(theirs).constData(), QFile::encodeName(Path("alias.txt")).constData()), 0);
    Open(mine);
    Edit("new-");
    ASSERT_EQ(m_doc->SaveAs(theirs), 1);
    EXPECT_EQ(ReadFile(theirs), "new-mine\n");
    EXPECT_EQ(ReadFile(Path("alias.txt")), "new-mine\n");
    EXPECT_EQ(ReadFile(mine), "mine\n");
    EXPECT_EQ(m_doc->GetFilePath(), theirs);
    EXPECT_EQ(m_doc->IsChanged(), 0);
}

TEST_F(SaveTest, FileReadInPlaceThatAnotherProgramRewroteIsNotSavedOverButCanBeSavedAs)
{
    const int64_t nSize = 12 << 20;
    const QString path = MakeFile("big.log", nSize);
    const QByteArray name = QFile::encodeName(path);
    // An old time, so that any later write shows in the last-write time.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), old, 0), 0);
    struct Case {
        const char* name;
        bool bKeepTime;  // written over in place, its size and time put back (rsync --inplace -t)
        int64_t nAt;     // where it is written over in place; -1: cut and written again
    };
    // A block written over with the size kept is no append, even where the
    // sample misses it (dd conv=notrunc, a database page).
    for (const Case& c : {Case{"cut and written again", false, -1}, Case{"rewritten, size and time put back", true, 100},
                          Case{"a block written over, size kept", false, 500000}}) {
        SCOPED_TRACE(c.name);
        MakeFile("big.log", nSize);
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), old, 0), 0);
        Open(path);
        ASSERT_EQ(m_doc->m_bMapped, 1);
        ASSERT_EQ(m_doc->m_bTempCopy, 0);
        Edit("mine-");
        if (c.nAt >= 0) {
            const int fd = ::open(name.constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, "NNNN", 4, c.nAt), 4);
            ::close(fd);
            if (c.bKeepTime) {
                ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), old, 0), 0);
            }
        } else {
            // Another program cuts the file and writes it again to its old size.
            ASSERT_EQ(::truncate(name.constData(), 100), 0);
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            ASSERT_EQ(f.write(QByteArray(nSize - 100, 'N')), nSize - 100);
        }
        const QByteArray theirs = ReadFile(path);
        const QStringList refused{"\"" + path +
                                  "\" was changed by another program, and the document still reads its text from it, "
                                  "so its text may now hold that program's bytes. It is not saved over that file; use "
                                  "Save As to keep it under another name. Nothing was written."};
        for (int round = 0; round < 2; ++round) {
            // The second Save comes after the change was recorded (the
            // user declined to reload): the text read in place is still not
            // the document's.
            SCOPED_TRACE(round);
            m_frame.calls.clear();
            m_messages.Clear();
            EXPECT_EQ(m_doc->OnFileSave(), 0);
            EXPECT_EQ(m_frame.calls, QStringList());
            EXPECT_EQ(ReadFile(path), theirs);
            EXPECT_EQ(Entries(m_dir.path()), QStringList{"big.log"});
            EXPECT_EQ(m_doc->IsChanged(), 1);
            EXPECT_EQ(m_messages.texts, refused);
            // The activation's check judges the file as the save does, and
            // asks about one change once.
            int bChanged = 0, bRemoved = 0;
            m_doc->CheckChangedOnDisk(bChanged, bRemoved);
            EXPECT_EQ(bChanged, round == 0 ? 1 : 0);
        }

        // Save As asks first, before the name; No writes nothing and asks
        // for no name, here or for Save As FTP File.
        const QStringList asked{"\"" + path +
                                "\" was changed by another program, and the document still reads its text from it, so "
                                "its text may now hold that program's bytes. Save it under another name anyway?"};
        m_frame.answer = Path("chosen.log");
        for (const QString& target : {Path("given.log"), QString()}) {
            SCOPED_TRACE(target.toStdString());
            m_frame.calls.clear();
            m_messages.Clear();
            EXPECT_EQ(m_doc->SaveAs(target), 0);
            EXPECT_EQ(m_frame.calls, QStringList());
            EXPECT_EQ(Entries(m_dir.path()), QStringList{"big.log"});
            EXPECT_EQ(Entries(m_privateDir), QStringList());
            EXPECT_EQ(m_doc->GetFilePath(), path);
            EXPECT_EQ(m_doc->IsChanged(), 1);
            EXPECT_EQ(m_messages.texts, asked);
        }
        m_frame.answer.clear();
        m_frame.calls.clear();
        m_messages.Clear();
        EXPECT_EQ(m_doc->OnSaveAsFtpFile(), 0);
        EXPECT_EQ(m_frame.calls, QStringList());
        EXPECT_EQ(m_messages.texts, asked);
        EXPECT_EQ(Entries(m_privateDir), QStringList());

        // Yes: the edits are kept under the new name, with whatever the
        // file holds now; the document then reads the file it wrote.
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            m_messages.texts << text;
            return IDYES;
        });
        // Agreed for another name, never for the file itself.
        m_messages.Clear();
        EXPECT_EQ(m_doc->SaveAs(path), 0);
        EXPECT_EQ(m_messages.texts, asked + refused);
        EXPECT_EQ(ReadFile(path), theirs);
        m_messages.Clear();
        ASSERT_EQ(m_doc->SaveAs(Path("given.log")), 1);
        EXPECT_EQ(m_messages.texts, asked);
        EXPECT_EQ(ReadFile(Path("given.log")), "mine-" + theirs);
        EXPECT_EQ(m_doc->GetFilePath(), Path("given.log"));
        EXPECT_EQ(m_doc->IsChanged(), 0);
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            m_messages.texts << text;
            return IDNO;
        });
        m_messages.Clear();
        Edit("again-");
        EXPECT_EQ(m_doc->OnFileSave(), 1);
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(Path("given.log")), "again-mine-" + theirs);
        m_doc.reset();
        QFile::remove(Path("given.log"));
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            m_messages.texts << text;
            return IDOK;
        });
    }
}

// Save As onto a name another document holds: unchanged, it is closed
// unasked; with unsaved changes the user is asked first, and No saves
// nothing and closes nothing.
TEST_F(SaveTest, SaveAsOntoANameHeldByAChangedDocumentAsksFirst)
{
    const QString theirs = Path("theirs.txt");
    WriteFile(theirs, "theirs");
    ASSERT_EQ(OpenDocumentData(theirs), 1);
    CVorlindelDoc other;
    FakeView otherView;
    other.AddWatcher(&otherView);
    otherView.m_nSavedVersion = other.m_pBuffer->GetCurrentVersion();
    m_frame.open[theirs] = &other;
    WriteFile(Path("mine.txt"), "mine");
    Open(Path("mine.txt"));
    Edit("new ");

    ASSERT_EQ(m_doc->SaveAs(theirs), 1);
    EXPECT_TRUE(m_messages.texts.isEmpty());
    EXPECT_TRUE(m_frame.calls.contains("close:" + theirs + ":0"));
    EXPECT_EQ(ReadFile(theirs), "new mine");

    const QString held = Path("held.txt");
    WriteFile(held, "held");
    m_frame.open[held] = &other;
    const int v = other.m_pBuffer->PushVersion(0, 0);
    ASSERT_EQ(other.m_pBuffer->InsertData(v, 0, "edit ", 5), 1);
    ASSERT_EQ(other.IsChanged(), 1);
    const QString question = "\"" + held + "\" is open with unsaved changes, which are lost when it is saved over. "
                             "Do you want to save over it?";
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        m_frame.calls.clear();
        Edit("more ");
        MessageRecorder recorder(answer);
        EXPECT_EQ(m_doc->SaveAs(held), answer == IDYES ? 1 : 0);
        EXPECT_EQ(recorder.texts, QStringList{question});
        EXPECT_EQ(m_frame.calls.contains("close:" + held + ":0"), answer == IDYES);
        EXPECT_EQ(ReadFile(held), answer == IDYES ? Content() : QByteArray("held"));
        EXPECT_EQ(m_doc->GetFilePath(), answer == IDYES ? held : theirs);
    }
}

TEST_F(SaveTest, CreateDirectoriesMakesEveryMissingComponent)
{
    Open("File1");
    EXPECT_EQ(m_doc->CreateDirectories(Path("p/q/r/file.txt")), 1);
    EXPECT_TRUE(IsDirectory(Path("p/q/r")));
    EXPECT_FALSE(QFile::exists(Path("p/q/r/file.txt")));
    EXPECT_EQ(m_doc->CreateDirectories("relative/dir/file.txt"), 1);
    EXPECT_FALSE(QFile::exists("relative"));
}

// A child process that saves path and stops inside the save, its temporary
// file written but not yet renamed; the parent kills it with SIGKILL.
// A child process that opens, edits and saves path, and stops for good at
// the nth call of pauseAt until it is killed.
class SavingChild {
public:
    SavingChild(SaveTest* pTest, const QString& path, const QByteArray& edit, SaveCall pauseAt = SaveCall::Fsync,
                int nth = 1)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int out = fds[1];
            pTest->OpenAndEdit(path, edit);
            auto nCalls = std::make_shared<int>(0);
            SetSaveFaultHookForTests([out, pauseAt, nth, nCalls](SaveCall c) {
                if (c == pauseAt && ++*nCalls == nth) {
                    const char ready = 'r';
                    (void)!::write(out, &ready, 1);
                    for (;;)
                        ::pause();
                }
                return 0;
            });
            pTest->SaveNow();
            ::_exit(3);
        }
        ::close(fds[1]);
        // Bounded wait for the child to reach the middle of its save.
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        m_bReady = ::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c == 'r';
        ::close(fds[0]);
    }
    ~SavingChild() { Kill(); }
    bool Ready() const { return m_pid > 0 && m_bReady; }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_bReady = false;
};

TEST_F(SaveTest, TheTemporaryFileIsListedWhileWrittenAndCleanedUpAfterACrash)
{
    const QString path = Path("edit.log");
    const QString temp = path + "$CV.TMP";
    const QByteArray original = Pattern(300000);
    WriteFile(path, original);
    // The private working copies are listed too; only the save's own count.
    auto SaveTemps = [this] { return ListedTempFiles().filter(QStringLiteral("$CV.TMP")); };

    // In this process: listed while written, off the list once in place.
    Open(path);
    Edit("new ");
    QStringList listedDuringSave;
    SetSaveFaultHookForTests([&](SaveCall c) {
        if (c == SaveCall::Fsync)
            listedDuringSave = SaveTemps();
        return 0;
    });
    ASSERT_EQ(m_doc->SaveLocalDocument(), 1);
    SetSaveFaultHookForTests(nullptr);
    EXPECT_EQ(listedDuringSave, QStringList{temp});
    EXPECT_EQ(SaveTemps(), QStringList());
    EXPECT_FALSE(Exists(temp));
    m_doc.reset();
    WriteFile(path, original);

    {
        SavingChild child(this, path, "killed ");
        ASSERT_TRUE(child.Ready());
        ASSERT_TRUE(Exists(temp));
        // Held by a running instance: neither the clean-up nor an open
        // touches it.
        DeleteRegisteredTempFiles();
        Open(path);
        m_doc.reset();
        EXPECT_TRUE(Exists(temp));
        child.Kill();
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_TRUE(Exists(temp));
        EXPECT_EQ(SaveTemps(), QStringList{temp});
        // Opening the file removes what the crash left.
        Open(path);
        EXPECT_FALSE(Exists(temp));
        EXPECT_EQ(SaveTemps(), QStringList());
        m_doc.reset();
    }
    {
        SavingChild child(this, path, "killed again ");
        ASSERT_TRUE(child.Ready());
        child.Kill();
        EXPECT_EQ(ReadFile(path), original);
        ASSERT_TRUE(Exists(temp));
        // The next start's clean-up removes it too.
        DeleteRegisteredTempFiles();
        EXPECT_FALSE(Exists(temp));
    }

    // A "$CV.TMP" that nobody listed (a failed save left it for the user to
    // move) stays.
    WriteFile(temp, "the user's new text");
    Open(path);
    EXPECT_EQ(ReadFile(temp), QByteArray("the user's new text"));
}

// A Save As that fails at any of its last steps leaves the document as it
// was: an encrypted document stays encrypted, so the next Save writes
// ciphertext over its file again.
TEST_F(SaveTest, AFailedSaveAsLeavesTheDocumentAsItWas)
{
    struct Case {
        const char* name;
        SaveCall call;
        int err;
    };
    const Case cases[] = {
        {"the rename", SaveCall::Rename, EIO},
        {"the flush", SaveCall::Fsync, EIO},
        {"a Stop at the point of no return", SaveCall::Fsync, ECANCELED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path("s.enc");
        WriteFile(path, "secret");
        QString error;
        ASSERT_EQ(CAESEncrypt::EncryptFile(path, path, "pw", error, 0, 0), 1);
        WriteFile(Path("plain.txt"), "theirs");
        OpenEncrypted(path, "pw");
        ASSERT_EQ(m_doc->IsEncrypted(), 1);
        Edit("top ");
        m_doc->SetSaveAsFlags(0, 1);
        const QString pathBefore = m_doc->GetFilePath();
        SetSaveFaultHookForTests([&c](SaveCall call) { return call == c.call ? c.err : 0; });
        m_messages.Clear();
        EXPECT_EQ(m_doc->SaveAs(Path("plain.txt")), 0);
        SetSaveFaultHookForTests(nullptr);
        EXPECT_EQ(ReadFile(Path("plain.txt")), "theirs");
        EXPECT_EQ(m_doc->IsEncrypted(), 1);
        EXPECT_EQ(m_doc->m_bSaveAsNonEncrypted, 0);
        EXPECT_EQ(m_doc->GetFilePath(), pathBefore);
        EXPECT_EQ(m_doc->IsChanged(), 1);

        ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
        EXPECT_FALSE(ReadFile(path).contains("secret"));
        EXPECT_EQ(Decrypted(path), "top secret");
        m_doc.reset();
    }
}

// A file with other names grows past the room of its file system: the room
// is taken before a byte is written, so without it nothing is cut and the
// message says how much is needed where.
TEST_F(SaveTest, AnInPlaceWriteWithoutRoomForItsGrowthWritesNothing)
{
    const QString small = Path("small");
    ASSERT_TRUE(QDir().mkpath(small));
    SmallTmpfs mount(small, "size=1m");
    // Where no file system may be mounted the allocation fails as on one.
    if (!mount.bMounted)
        SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::Reserve ? ENOSPC : 0; });
    const QString path = small + "/linked.log";
    const QString other = small + "/other.log";
    const QByteArray original = Pattern(600 << 10);
    WriteFile(path, original);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    // The old content is kept outside the small file system.
    const QString spare = Path("spare");
    SetBackup(BACKUP_TO_DIR, spare);
    Open(path);
    const QByteArray grown = Pattern(500 << 10);
    Edit(grown);
    m_messages.Clear();
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + path + "\" could not be saved: writing it in place needs " +
                                               QString::number(500 << 10) + " more bytes in \"" + small + "\", which has "))
        << m_messages.texts[0].toStdString();
    EXPECT_TRUE(m_messages.texts[0].endsWith(" bytes free. Nothing was written."));
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(ReadFile(other), original);
    EXPECT_EQ(m_doc->IsChanged(), 1);
    // With room again the same Save writes both names.
    SetSaveFaultHookForTests(nullptr);
    if (mount.bMounted) {
        ASSERT_TRUE(mount.Resize("size=4m"));
    }
    m_messages.Clear();
    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(other), grown + original);
    m_doc.reset();
}

// After Save As written in place (onto a name with other names) the text
// reads the file it wrote: a later change of the file it left does not keep
// the edits from being saved.
TEST_F(SaveTest, AfterASaveAsWrittenInPlaceTheFileLeftBehindMayChange)
{
    const QString path = MakeFile("old.log", 12 << 20);
    const QByteArray original = ReadFile(path);
    const QString target = Path("new.log");
    WriteFile(target, "theirs");
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(Path("alias.log")).constData()), 0);
    Open(path);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("mine-");
    ASSERT_EQ(m_doc->SaveAs(target), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(Path("alias.log")), "mine-" + original);
    ASSERT_EQ(std::system(QString("printf x >> '%1'").arg(path).toLocal8Bit().constData()), 0);
    ASSERT_EQ(std::system(QString("printf y | dd of='%1' bs=1 seek=10 conv=notrunc status=none").arg(path)
                              .toLocal8Bit().constData()),
              0);
    Edit("more-");
    m_messages.Clear();
    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(m_messages.texts, QStringList());
    EXPECT_EQ(ReadFile(target), "more-mine-" + original);
    EXPECT_EQ(ReadFile(Path("alias.log")), "more-mine-" + original);
    EXPECT_EQ(Content(), "more-mine-" + original);
}

// After Save As Encrypted of a text read in place the text reads the file
// it wrote, decrypting as it reads: the plain file may then be shredded and
// the document is still saved, and saved again as plain text.
TEST_F(SaveTest, AfterSaveAsEncryptedThePlainFileMayGo)
{
    const QString path = MakeFile("plain.log", 12 << 20);
    const QByteArray original = ReadFile(path);
    Open(path);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("head-", 1000);
    Edit("-tail", 5 + (12 << 20));
    const QByteArray text = original.left(1000) + "head-" + original.mid(1000) + "-tail";
    m_doc->SetPassword("pw");
    m_doc->SetSaveAsFlags(1, 0);
    const QString target = Path("s.enc");
    ASSERT_EQ(m_doc->SaveAs(target), 1) << m_messages.texts.join("|").toStdString();
    ASSERT_EQ(std::system(QString("shred -u '%1'").arg(path).toLocal8Bit().constData()), 0);
    ASSERT_FALSE(Exists(path));
    EXPECT_EQ(Content(), text);
    Edit("more-");
    m_messages.Clear();
    ASSERT_EQ(m_doc->OnFileSave(), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(Decrypted(target), "more-" + text);
    m_doc->SetSaveAsFlags(0, 1);
    ASSERT_EQ(m_doc->SaveAs(Path("again.log")), 1) << m_messages.texts.join("|").toStdString();
    EXPECT_EQ(ReadFile(Path("again.log")), "more-" + text);
    EXPECT_EQ(m_doc->IsEncrypted(), 0);
    EXPECT_EQ(Entries(m_privateDir), QStringList());
    EXPECT_EQ(m_messages.texts, QStringList());
}

// Saves of one file by two programs at once (two instances, two users):
// only a save whose text is on disk reports success, the name never holds
// a half-written file, and nothing is left beside the file, while a file
// of the user's own named like the save's temporary one is never touched.
TEST_F(SaveTest, TwoProgramsSavingOneFileReportSuccessOnlyForTheTextOnDisk)
{
    const QString folder = Path("race");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/shared.log";
    const QString users = path + "$CV.TMP";
    const QByteArray original = Pattern(4 << 20);
    std::srand(unsigned(::getpid()));
    for (int round = 0; round < 12; ++round) {
        const bool bLinked = round % 3 == 2;
        SCOPED_TRACE(QString("round %1%2").arg(round).arg(bLinked ? ", linked" : "").toStdString());
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        WriteFile(path, original);
        WriteFile(users, "the user's own");
        if (bLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/alias").constData()), 0);
        }
        // Each child opens and edits, says so, waits for the go, sleeps
        // 0-150 ms and saves, then reports its result.
        struct Child {
            pid_t pid = -1;
            int go = -1;
            int result = -1;
        } children[2];
        for (int k = 0; k < 2; ++k) {
            int goPipe[2], resultPipe[2];
            ASSERT_EQ(::pipe(goPipe), 0);
            ASSERT_EQ(::pipe(resultPipe), 0);
            const int nDelay = std::rand() % 151;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(goPipe[1]);
                ::close(resultPipe[0]);
                OpenAndEdit(path, QByteArray(k ? "second-" : "first-"));
                (void)!::write(resultPipe[1], "o", 1);
                char c = 0;
                (void)!::read(goPipe[0], &c, 1);
                ::usleep(useconds_t(nDelay) * 1000);
                const char result = char('0' + m_doc->SaveLocalDocument());
                (void)!::write(resultPipe[1], &result, 1);
                ::_exit(0);
            }
            ::close(goPipe[0]);
            ::close(resultPipe[1]);
            children[k] = {pid, goPipe[1], resultPipe[0]};
        }
        // Both hold the file's text before either saves.
        for (const Child& child : children) {
            pollfd p{child.result, POLLIN, 0};
            char c = 0;
            ASSERT_EQ(::poll(&p, 1, 60000), 1);
            ASSERT_EQ(::read(child.result, &c, 1), 1);
            ASSERT_EQ(c, 'o');
        }
        for (const Child& child : children)
            (void)!::write(child.go, "g", 1);
        int nSucceeded = 0;
        QByteArray winner;
        for (int k = 0; k < 2; ++k) {
            pollfd p{children[k].result, POLLIN, 0};
            char c = 0;
            ASSERT_EQ(::poll(&p, 1, 60000), 1);
            ASSERT_EQ(::read(children[k].result, &c, 1), 1);
            ::close(children[k].result);
            ::close(children[k].go);
            int status = 0;
            ::waitpid(children[k].pid, &status, 0);
            if (c == '1') {
                ++nSucceeded;
                winner = k ? "second-" : "first-";
            }
        }
        // One wins; the other finds the file changed and writes nothing.
        EXPECT_EQ(nSucceeded, 1);
        EXPECT_EQ(ReadFile(path), winner + original);
        if (bLinked) {
            EXPECT_EQ(ReadFile(folder + "/alias"), winner + original);
        }
        EXPECT_EQ(ReadFile(users), "the user's own");
        QStringList expected{"shared.log", "shared.log$CV.TMP"};
        if (bLinked)
            expected << "alias";
        expected.sort();
        EXPECT_EQ(Entries(folder), expected);
        EXPECT_EQ(ListedTempFiles().filter(folder), QStringList());
    }
}

// A save holds its turn among saves of the file only while it writes and
// moves names, never across a message: another program's save of the file
// never waits on a message the user has not answered yet.
TEST_F(SaveTest, ASaveGivesUpItsTurnBeforeAnyMessage)
{
    const QString path = Path("turns.txt");
    const QString alias = Path("turns.alias");
    const QByteArray name = QFile::encodeName(path);
    struct Case {
        const char* name;
        bool bLinked;   // written in place
        SaveCall fail;  // the step that fails while the turn is held
    };
    // In place, the close() of the file written (the kept copy's comes
    // first).
    for (const Case& c : {Case{"through a new file", false, SaveCall::Rename}, Case{"in place", true, SaveCall::Close}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile::remove(alias);
        WriteFile(path, "original");
        if (c.bLinked) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(alias).constData()), 0);
        }
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            OpenAndEdit(path, "child-");
            const SaveCall fail = c.fail;
            auto nCalls = std::make_shared<int>(0);
            const int nth = c.bLinked ? 2 : 1;
            SetSaveFaultHookForTests(
                [fail, nCalls, nth](SaveCall call) { return call == fail && ++*nCalls == nth ? EIO : 0; });
            // The message stays on screen until the child is killed.
            const int out = ready[1];
            SetMessageBoxHandler([out](const QString&, const QString&, unsigned) {
                (void)!::write(out, "m", 1);
                for (;;)
                    ::pause();
                return IDOK;
            });
            SaveNow();
            ::_exit(3);
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char ch = 0;
        const bool bShown = ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &ch, 1) == 1 && ch == 'm';
        ::close(ready[0]);
        {
            ScopedFd probe(::open(name.constData(), O_RDONLY | O_CLOEXEC));
            EXPECT_TRUE(bShown);
            EXPECT_EQ(::flock(probe.get(), LOCK_EX | LOCK_NB), 0) << "the turn is held across the message";
        }
        // This program's save of the file goes ahead at once.
        Open(path);
        Edit("mine-");
        EXPECT_EQ(m_doc->OnFileSave(), 1);
        EXPECT_EQ(ReadFile(path), "mine-original");
        m_doc.reset();
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// A save that has to wait for another save of the file says so in a
// progress of its own, and the user's Stop ends the wait with nothing
// written.
TEST_F(SaveTest, ASaveWaitingForItsTurnSaysSoAndStops)
{
    class WaitRunner : public CEditProgressRunner {
    public:
        void Run(CEditText*, const QString& strTask, int64_t, const std::function<void()>& fnWork) override
        {
            tasks << strTask;
            onShown();
            std::thread worker(fnWork);
            worker.join();
        }
        QStringList tasks;
        std::function<void()> onShown;
    } runner;
    CEditProgressRunner* pOld = SetEditProgressRunner(&runner);
    const QString path = Path("waits.txt");
    const QByteArray name = QFile::encodeName(path);
    for (const bool bStop : {true, false}) {
        SCOPED_TRACE(bStop ? "stopped" : "the other save ends");
        WriteFile(path, "original");
        Open(path);
        Edit("mine-");
        // Another save holds the turn.
        ScopedFd other(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        runner.tasks.clear();
        runner.onShown = [&] {
            if (bStop)
                SetCancelRequested(1);
            else
                other.reset();
        };
        m_messages.Clear();
        EXPECT_EQ(m_doc->OnFileSave(), bStop ? 0 : 1);
        SetCancelRequested(0);
        EXPECT_EQ(runner.tasks, QStringList{"Waiting for another save of \"" + path + "\" to finish"});
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(path), bStop ? "original" : "mine-original");
        EXPECT_EQ(m_doc->IsChanged(), bStop ? 1 : 0);
        EXPECT_EQ(Entries(m_dir.path()), QStringList{"waits.txt"});
        m_doc.reset();
    }
    SetEditProgressRunner(pOld);
}

// The backup is made before the save's last look: a file another program
// writes while its backup is copied (onto another file system) is left as
// that program left it, the save says so, and the old backup stays.
TEST_F(SaveTest, AFileWrittenWhileItsBackupIsCopiedIsLeftAsItIs)
{
    const QString spare = Path("backups");
    ASSERT_TRUE(QDir().mkpath(spare));
    SetBackup(BACKUP_TO_DIR, spare);
    const QString path = Path("b.txt");
    WriteFile(path, "original text");
    WriteFile(spare + "/b.txt", "older backup");
    Open(path);
    Edit("mine-");
    const QByteArray name = QFile::encodeName(path);
    SetSaveFaultHookForTests([name](SaveCall call) {
        if (call == SaveCall::Link)
            return EXDEV;
        if (call == SaveCall::Clone) {
            // The copy starts; another program writes the file meanwhile.
            const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
            EXPECT_EQ(::pwrite(fd, "THEIRS", 6, 0), 6);
            ::close(fd);
            return EOPNOTSUPP;
        }
        return 0;
    });
    m_messages.Clear();
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    SetSaveFaultHookForTests(nullptr);
    EXPECT_EQ(ReadFile(path), "THEIRSal text");
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + path + "\" was changed by another application while it was being "
                                            "saved. It was left as that application left it, and the document was "
                                            "not saved."});
    EXPECT_EQ(ReadFile(spare + "/b.txt"), "older backup");
    EXPECT_EQ(Entries(spare), QStringList{"b.txt"});
    EXPECT_EQ(Entries(m_dir.path()), QStringList{"b.txt"});
    EXPECT_EQ(ListedTempFiles(), QStringList());
    EXPECT_EQ(m_doc->IsChanged(), 1);
}

// With "Add .BAK", a file written in place in a folder that refuses new
// files cannot get its .BAK: the save asks, and No writes nothing.
TEST_F(SaveTest, ABakThatCannotBeMadeBesideAFileWrittenInPlaceIsAskedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder the user may not write needs another user";
    const QString spare = Path("spare");
    ASSERT_TRUE(QDir().mkpath(spare));
    ASSERT_EQ(::chown(QFile::encodeName(spare).constData(), 4321, 4321), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    SetBackup(BACKUP_ADD_BAK, spare);
    for (const int nAnswer : {IDNO, IDYES}) {
        SCOPED_TRACE(nAnswer);
        const QString folder = Path(QString("locked%1").arg(nAnswer));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QString path = folder + "/f.txt";
        WriteFile(path, "old\n");
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4321, 4321), 0);
        Open(path);
        Edit("new-");
        QStringList asked;
        SetMessageBoxHandler([&](const QString& text, const QString&, unsigned) {
            asked << text;
            return nAnswer;
        });
        int nSaved = -1;
        AsUser(4321, 4321, {}, [&] { nSaved = m_doc->OnFileSave(); });
        EXPECT_EQ(asked, QStringList{"\"" + path + "\" is written in place, and its backup \"" + path +
                                     ".BAK\" cannot be made in its folder, which does not let new files be made. "
                                     "Save it without a backup?"});
        EXPECT_EQ(nSaved, nAnswer == IDYES ? 1 : 0);
        EXPECT_EQ(ReadFile(path), nAnswer == IDYES ? "new-old\n" : "old\n");
        EXPECT_EQ(m_doc->IsChanged(), nAnswer == IDYES ? 0 : 1);
        EXPECT_EQ(Entries(folder), QStringList{"f.txt"});
        EXPECT_EQ(Entries(spare), QStringList());
        m_doc.reset();
    }
}

}  // namespace

using namespace access_list;

// A save through a new file carries over who may read the file (its
// access list) and what is recorded with it (a user attribute): no class
// of user gains access, none loses it. The old content a save in place
// keeps as the .BAK carries them as well.
TEST_F(SaveTest, ASaveKeepsTheAccessListAndAttributesAndWidensNoClass)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(Path("probe")))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    const QByteArray readOnly1234 = ReadableBy1234();
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    struct Case {
        const char* name;
        uid_t saver;  // 0: root
        uid_t owner;
        gid_t group;
        QByteArray list;
        bool bLinked;  // written in place
        int backup;
    };
    const Case cases[] = {
        {"root, another user's file", 0, 1234, 1235, readOnly1234, false, BACKUP_NO},
        {"the owner in their own group", 4321, 4321, 4321, readOnly1234, false, BACKUP_NO},
        {"a list that grants another user", 0, 0, 0, GrantsNobody(), false, BACKUP_NO},
        {"written in place, with its .BAK", 0, 1234, 1235, readOnly1234, true, BACKUP_ADD_BAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("acl%1").arg(&c - cases));
        const QString path = MakeListedFile(folder, "listed.txt", "theirs", c.owner, c.group, c.list);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        if (c.bLinked) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(folder + "/alias.txt").constData()), 0);
        }
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        SetBackup(c.backup);
        Open(path);
        Edit("edited-");
        m_messages.Clear();
        const int nSaved = SaveAsUser(*m_doc, c.saver);
        EXPECT_EQ(nSaved, 1) << m_messages.texts.join("|").toStdString();
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(ReadFile(path), "edited-theirs");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_ino == before.st_ino, c.bLinked);
        EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), c.list);
        EXPECT_EQ(Attribute(path, "user.origin"), "lab-7");
        if (c.backup == BACKUP_ADD_BAK) {
            ASSERT_EQ(::stat(QFile::encodeName(path + ".BAK").constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
            EXPECT_EQ(Attribute(path + ".BAK", "system.posix_acl_access"), c.list);
            EXPECT_EQ(Attribute(path + ".BAK", "user.origin"), "lab-7");
        }
        m_doc.reset();
    }
    SetBackup(BACKUP_NO);

    // A file without a list gets none from a folder's default list, which
    // would grant a user the file never did.
    const QString folder = Path("defaults");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray grants = AccessList({{ACL_USER_OBJ_, 7, NO_ID},
                                          {ACL_USER_, 6, 65534},
                                          {ACL_GROUP_OBJ_, 5, NO_ID},
                                          {ACL_MASK_, 7, NO_ID},
                                          {ACL_OTHER_, 5, NO_ID}});
    ASSERT_TRUE(SetAttribute(folder, "system.posix_acl_default", grants));
    const QString plain = folder + "/plain.txt";
    {
        // A file without a list, as one made before the folder had its
        // default.
        WriteFile(plain, "plain");
        ASSERT_EQ(::removexattr(QFile::encodeName(plain).constData(), "system.posix_acl_access"), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0600), 0);
    }
    Open(plain);
    Edit("edited-");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(Mode(plain), 0600u);
    // Where the new file's default list cannot be removed, the file is
    // written in place, which keeps it without one.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &before), 0);
    Edit("again-");
    m_messages.Clear();
    SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::RemoveList ? EPERM : 0; });
    EXPECT_EQ(m_doc->OnFileSave(), 1);
    SetSaveFaultHookForTests(nullptr);
    EXPECT_EQ(m_messages.texts, QStringList());
    EXPECT_EQ(ReadFile(plain), "again-edited-plain");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(plain).constData(), &st), 0);
    EXPECT_EQ(st.st_ino, before.st_ino);
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(Mode(plain), 0600u);
    EXPECT_EQ(Entries(folder), QStringList{"plain.txt"});
}

// Root in a service or a container without the right to give files away
// cannot give a new file another user's owner and group, and one without
// the right to act on files of others (CAP_FOWNER) could give them but not
// then set its mode: either way the file is written in place, which keeps
// owner, group and mode.
TEST_F(SaveTest, WithoutTheRightToGiveFilesAwayAnotherUsersFileIsWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    const QString folder = Path("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    const QString path = folder + "/theirs.txt";
    const QByteArray name = QFile::encodeName(path);
    for (const int cap : {CAP_CHOWN, CAP_FOWNER}) {
        SCOPED_TRACE(cap);
        WriteFile(path, "theirs");
        ASSERT_EQ(::chown(name.constData(), 1234, 1235), 0);
        ASSERT_EQ(::chmod(name.constData(), 0644), 0);
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        Open(path);
        Edit("edited-");
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!DropCapability(cap))
                ::_exit(2);
            ::_exit(m_doc->OnFileSave() == 1 && m_messages.texts.isEmpty() ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(path), "edited-theirs");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 1235u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_ino, before.st_ino);
        EXPECT_EQ(Entries(folder), QStringList{"theirs.txt"});
        m_doc.reset();
    }
}

// In a sticky folder everyone may write (as /tmp), a link is followed only
// where the system's own rule would: the user's own, or the folder
// owner's. Another user's link (to a file, dangling, to a folder) is
// refused, naming it, and nothing is written. A loop of links is told as
// one.
TEST_F(SaveTest, LinksInAStickyFolderEveryoneMayWriteAreFollowedOnlyWhereTheSystemWould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of other users need root";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    const QString sticky = Path("sticky");
    ASSERT_TRUE(QDir().mkpath(sticky));
    ASSERT_EQ(::chown(QFile::encodeName(sticky).constData(), 5555, 5555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    ASSERT_TRUE(QDir().mkpath(Path("home")));
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool bDangling;
        bool bFolder;  // the link names a folder the file is saved in
        bool bFollowed;
    };
    const Case cases[] = {
        {"another user's, to a file", 4444, false, false, false},
        {"another user's, dangling", 4444, true, false, false},
        {"another user's, to a folder", 4444, false, true, false},
        {"the user's own", 0, false, false, true},
        {"the user's own, dangling", 0, true, false, true},
        {"the folder owner's", 5555, false, false, true},
    };
    WriteFile(Path("mine.txt"), "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int i = int(&c - cases);
        const QString kept = Path(QString("home/kept%1.txt").arg(i));
        if (!c.bDangling)
            WriteFile(kept, "kept");
        const QString link = sticky + QString("/report%1").arg(i);
        const QByteArray linkName = QFile::encodeName(link);
        ASSERT_EQ(::symlink(QFile::encodeName(c.bFolder ? Path("home") : kept).constData(), linkName.constData()), 0);
        ASSERT_EQ(::lchown(linkName.constData(), c.linkOwner, c.linkOwner), 0);
        const QString target = c.bFolder ? link + QString("/kept%1.txt").arg(i) : link;
        Open(Path("mine.txt"));
        Edit("new-");
        m_messages.Clear();
        const int nSaved = m_doc->SaveAs(target);
        if (c.bFollowed) {
            EXPECT_EQ(nSaved, 1) << m_messages.texts.join("|").toStdString();
            EXPECT_EQ(ReadFile(kept), "new-mine");
            EXPECT_TRUE(QFileInfo(link).isSymLink());
        } else {
            EXPECT_EQ(nSaved, 0);
            EXPECT_EQ(m_messages.texts,
                      QStringList{"\"" + target + "\" could not be saved: \"" + link +
                                  "\" is a link another user made in a folder everyone may write, so it is not "
                                  "followed. Nothing was written."});
            EXPECT_EQ(QFile::exists(kept), !c.bDangling);
            if (!c.bDangling) {
                EXPECT_EQ(ReadFile(kept), "kept");
            }
            EXPECT_EQ(m_doc->GetFilePath(), Path("mine.txt"));
            EXPECT_EQ(m_doc->IsChanged(), 1);
        }
        m_doc.reset();
    }
    // Nothing but what was followed was made: the links only in the
    // sticky folder, no file beside them.
    EXPECT_EQ(Entries(Path("home")), (QStringList{"kept0.txt", "kept2.txt", "kept3.txt", "kept4.txt", "kept5.txt"}));
    EXPECT_EQ(QDir(sticky).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"report0", "report1", "report2", "report3", "report4", "report5"}));

    // Links that lead round in a loop.
    ASSERT_EQ(::symlink("loop.b", QFile::encodeName(Path("loop.a")).constData()), 0);
    ASSERT_EQ(::symlink("loop.a", QFile::encodeName(Path("loop.b")).constData()), 0);
    Open(Path("mine.txt"));
    Edit("new-");
    m_messages.Clear();
    EXPECT_EQ(m_doc->SaveAs(Path("loop.a")), 0);
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + Path("loop.a") +
                                            "\" could not be saved: its links lead round in a loop. Nothing was "
                                            "written."});
    EXPECT_TRUE(QFileInfo(Path("loop.a")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("loop.b")).isSymLink());
}

// An in-place save lists the old content it keeps, with the file, before
// it writes; a kill midway leaves the entry, and the next start tells the
// user where the old content is and keeps it. A save that ends leaves no
// entry.
TEST_F(SaveTest, AnInPlaceSaveCutShortIsToldAtTheNextStartWithItsKeptCopy)
{
    const QString path = Path("p300.txt");
    const QString alias = Path("p300.alias");
    const QByteArray original = Pattern(300000);
    WriteFile(path, original);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(alias).constData()), 0);

    Open(path);
    Edit("saved ");
    ASSERT_EQ(m_doc->OnFileSave(), 1);
    m_doc.reset();
    EXPECT_EQ(TakeUnfinishedSaves().size(), 0);
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"p300.alias", "p300.txt"}));
    const QByteArray saved = ReadFile(path);

    // Stopped at the flush of the text written in place (the kept copy's
    // flush comes first).
    SavingChild child(this, path, "killed ", SaveCall::Fsync, 2);
    ASSERT_TRUE(child.Ready());
    QStringList left = Entries(m_dir.path());
    ASSERT_EQ(left.size(), 3) << left.join("|").toStdString();
    left.removeAll("p300.txt");
    left.removeAll("p300.alias");
    const QString kept = Path(left.value(0));
    EXPECT_TRUE(left.value(0).startsWith("p300.txt.CV"));
    // While the save runs, another instance's start and exit neither tell
    // of it nor touch its copy.
    m_messages.Clear();
    DeleteRegisteredTempFiles();
    ReportUnfinishedSaves();
    EXPECT_EQ(m_messages.texts, QStringList());
    child.Kill();
    EXPECT_EQ(ReadFile(kept), saved);
    EXPECT_NE(ReadFile(path), saved);
    // An exit's clean-up keeps it for the start that tells of it.
    DeleteRegisteredTempFiles();
    EXPECT_TRUE(QFile::exists(kept));
    ReportUnfinishedSaves();
    EXPECT_EQ(m_messages.texts, QStringList{"\"" + path + "\" may be incomplete: a save that wrote it in place was "
                                            "cut short. Its previous content is kept in \"" + kept + "\"."});
    EXPECT_EQ(ReadFile(kept), saved);
    // Told once.
    m_messages.Clear();
    ReportUnfinishedSaves();
    DeleteRegisteredTempFiles();
    EXPECT_EQ(m_messages.texts, QStringList());
    EXPECT_TRUE(QFile::exists(kept));
}

// Whether a Save As goes over the document's own file is decided by the
// file, not its name: another hard-link name of a file read in place that
// another program changed is refused as a Save is.
TEST_F(SaveTest, SaveAsOntoAnotherNameOfTheDocumentsOwnFileIsRefusedAsASave)
{
    const QString path = MakeFile("own.log", 12 << 20);
    const QString alias = Path("own.alias");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::link(name.constData(), QFile::encodeName(alias).constData()), 0);
    Open(path);
    ASSERT_EQ(m_doc->m_bMapped, 1);
    ASSERT_EQ(m_doc->m_bTempCopy, 0);
    Edit("mine-");
    {
        const int fd = ::open(name.constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "NNNN", 4, 500000), 4);
        ::close(fd);
    }
    const QByteArray theirs = ReadFile(path);
    MessageRecorder recorder(IDYES);
    EXPECT_EQ(m_doc->SaveAs(alias), 0);
    ASSERT_FALSE(recorder.texts.isEmpty());
    EXPECT_EQ(recorder.texts.last(),
              "\"" + path +
                  "\" was changed by another program, and the document still reads its text from it, so its text may "
                  "now hold that program's bytes. It is not saved over that file; use Save As to keep it under another "
                  "name. Nothing was written.");
    EXPECT_EQ(ReadFile(path), theirs);
    EXPECT_EQ(m_doc->GetFilePath(), path);
    EXPECT_EQ(m_doc->IsChanged(), 1);
}

// The close() of a copy that keeps an old content (the kept copy of a
// write in place, a backup copied where it cannot be linked) is read: a
// network file system that fails it there fails the save before anything
// is written, and nothing is left.
TEST_F(SaveTest, AKeptCopyWhoseCloseFailsFailsTheSaveBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        bool bLinked;    // written in place
        int backup;
        int nthClose;    // the close() that fails (the new file's comes first)
        const char* step;
    };
    const Case cases[] = {
        {"the kept copy of a write in place", true, BACKUP_NO, 1, "the old version of \"%1\" could not be kept"},
        {"a backup copied", false, BACKUP_ADD_BAK, 2, "its old version could not be kept as \"%1.BAK\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("c%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/f.txt";
        WriteFile(path, "original");
        QStringList expected{"f.txt"};
        if (c.bLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/g.txt").constData()), 0);
            expected << "g.txt";
        }
        SetBackup(c.backup);
        Open(path);
        Edit("edited-");
        m_messages.Clear();
        auto nCloses = std::make_shared<int>(0);
        SetSaveFaultHookForTests([nCloses, nth = c.nthClose](SaveCall call) {
            if (call == SaveCall::Link)
                return EXDEV;
            return call == SaveCall::Close && ++*nCloses == nth ? EDQUOT : 0;
        });
        EXPECT_EQ(m_doc->OnFileSave(), 0);
        SetSaveFaultHookForTests(nullptr);
        ASSERT_EQ(m_messages.texts.size(), 1);
        EXPECT_TRUE(m_messages.texts[0].startsWith("\"" + path + "\" could not be saved: " +
                                                    QString(c.step).replace("%1", path) + ". "))
            << m_messages.texts[0].toStdString();
        EXPECT_EQ(ReadFile(path), "original");
        EXPECT_EQ(m_doc->IsChanged(), 1);
        EXPECT_EQ(Entries(folder), expected);
        EXPECT_EQ(ListedTempFiles(), QStringList());
        m_doc.reset();
    }
    SetBackup(BACKUP_NO);
}

// What a new file cannot take decides the way: an attribute of the user's
// (or the access list) sends the file to be written in place, which keeps
// everything; a label of the system's the user may not set is named after
// a save through a new file.
TEST_F(SaveTest, AnAttributeANewFileCannotTakeSendsTheFileInPlaceOrIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(Path("probe")))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    const QByteArray list = ReadableBy1234();
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    struct Case {
        const char* name;
        uid_t owner;  // and saver (0: root)
        bool bFailSet;    // every attribute refused on the new file
        bool bLabel;      // the file has a security.* label of root's
        bool bInPlace;
        bool bNamed;
    };
    const Case cases[] = {
        {"the user attribute and the list refused", 0, true, false, true, false},
        {"a label the user may not set", 4321, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("attr%1").arg(&c - cases));
        const QString path = MakeListedFile(folder, "f.txt", "old", c.owner, c.owner, list);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        if (c.bLabel && !SetAttribute(path, "security.cvtest", "label"))
            GTEST_SKIP() << "the file system keeps no security attributes of its own";
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        Open(path);
        Edit("new-");
        m_messages.Clear();
        if (c.bFailSet)
            SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::Attribute ? EPERM : 0; });
        EXPECT_EQ(SaveAsUser(*m_doc, c.owner), 1);
        SetSaveFaultHookForTests(nullptr);
        EXPECT_EQ(ReadFile(path), "new-old");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_ino == before.st_ino, c.bInPlace);
        EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), list);
        EXPECT_EQ(Attribute(path, "user.origin"), "lab-7");
        EXPECT_EQ(m_messages.texts,
                  c.bNamed ? QStringList{"\"" + path + "\" was saved, but its extended attributes \"security.cvtest\" "
                                                       "could not be kept."}
                           : QStringList());
        EXPECT_EQ(Entries(folder), QStringList{"f.txt"});
        m_doc.reset();
    }
}

// Another program holding a lease on a file (a file server's lock): a
// child that takes it, is told of a break and keeps it until released.
class LeaseHolder {
public:
    ~LeaseHolder() { Release(); }
    // False where the file system gives no leases.
    bool Hold(const QByteArray& name, int type)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::open(name.constData(), O_RDONLY);
            const char state = fd >= 0 && ::fcntl(fd, F_SETLEASE, type) == 0 ? 'r' : 'n';
            (void)!::write(fds[1], &state, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        char state = 0;
        const bool bRead = ::read(fds[0], &state, 1) == 1;
        ::close(fds[0]);
        if (bRead && state == 'r')
            return true;
        Release();
        return false;
    }
    void Release()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Save As over a file whose attributes the saver may not read (a drop box
// its owner may only write) or that another program holds a lease on (a
// file server's lock, which fails every open for reading at once): the
// file keeps its access list and attribute, either because the new file
// took them or because the save was refused and left the file as it was.
TEST_F(SaveTest, SaveAsOverAFileTheUserMayOnlyWriteOrAnotherProgramLeasesKeepsItsListOrIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(Path("probe")))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    // user::-w- user:1234:r-- group::--- mask::r-- other::---: mode 0240.
    const QByteArray dropBox = AccessList({{ACL_USER_OBJ_, 2, NO_ID},
                                           {ACL_USER_, 4, 1234},
                                           {ACL_GROUP_OBJ_, 0, NO_ID},
                                           {ACL_MASK_, 4, NO_ID},
                                           {ACL_OTHER_, 0, NO_ID}});
    struct Case {
        const char* name;
        uid_t saver;  // and the file's owner (0: root, the file 1234's)
        QByteArray list;
        bool bLeased;
        bool bSaved;
    };
    const Case cases[] = {
        {"its owner may only write it", 4321, dropBox, false, false},
        {"another program holds a lease on it", 0, ReadableBy1234(), true, true},
    };
    WriteFile(Path("mine.txt"), "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("box%1").arg(&c - cases));
        const QString path = MakeListedFile(folder, "box.txt", "theirs", c.saver ? c.saver : 1234,
                                            c.saver ? c.saver : 1235, c.list);
        ASSERT_FALSE(path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        struct stat before;
        ASSERT_EQ(::stat(name.constData(), &before), 0);
        LeaseHolder holder;
        if (c.bLeased && !holder.Hold(name, F_WRLCK))
            GTEST_SKIP() << "the file system gives no leases";
        Open(Path("mine.txt"));
        Edit("new-");
        m_messages.Clear();
        int nSaved = -1;
        if (c.saver)
            AsUser(c.saver, c.saver, {}, [&] { nSaved = m_doc->SaveAs(path); });
        else
            nSaved = m_doc->SaveAs(path);
        holder.Release();
        EXPECT_EQ(nSaved, c.bSaved ? 1 : 0);
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), c.list);
        EXPECT_EQ(Attribute(path, "user.origin"), "lab-7");
        struct stat st;
        ASSERT_EQ(::stat(name.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(st.st_uid, before.st_uid);
        EXPECT_EQ(Entries(folder), QStringList{"box.txt"});
        if (c.bSaved) {
            EXPECT_EQ(ReadFile(path), "new-mine");
            EXPECT_EQ(m_messages.texts, QStringList());
        } else {
            EXPECT_EQ(ReadFile(path), "theirs");
            EXPECT_EQ(st.st_ino, before.st_ino);
            EXPECT_EQ(m_messages.texts, QStringList{"\"" + path + "\" could not be saved: the old version of \"" + path +
                                                    "\" could not be kept. Permission denied."});
            EXPECT_EQ(m_doc->GetFilePath(), Path("mine.txt"));
            EXPECT_EQ(m_doc->IsChanged(), 1);
        }
        m_doc.reset();
    }
}

// The old content an in-place save keeps is listed as such before the
// file is written. Where the list cannot take that entry while it still
// lists the copy as a temporary file (another instance holds the list too
// long), the file is not written, since the next start would remove the
// copy. Where the list cannot be written at all, it never listed the copy:
// a save killed midway leaves the copy, whole, past the next start.
TEST_F(SaveTest, AKeptCopyTheListCannotTakeIsNeverLeftForTheNextStartToRemove)
{
    const QString path = Path("p.txt");
    const QString alias = Path("p.alias");
    const QByteArray original = Pattern(300000);
    WriteFile(path, original);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(alias).constData()), 0);

    Open(path);
    Edit("new ");
    m_messages.Clear();
    SetSaveFaultHookForTests([](SaveCall c) { return c == SaveCall::ListKept ? EWOULDBLOCK : 0; });
    EXPECT_EQ(m_doc->OnFileSave(), 0);
    SetSaveFaultHookForTests(nullptr);
    EXPECT_EQ(m_messages.texts,
              QStringList{"\"" + path + "\" could not be saved: the copy of its old version could not be recorded in \"" +
                          TempListPath() +
                          "\", which a start reads to tell of a save cut short. Resource temporarily unavailable. "
                          "Nothing was written."});
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(Entries(m_dir.path()), (QStringList{"p.alias", "p.txt"}));
    EXPECT_EQ(ListedTempFiles().filter("p.txt"), QStringList());
    EXPECT_EQ(m_doc->IsChanged(), 1);
    m_doc.reset();

    // A folder where TEMP.DATA belongs: nothing can be listed.
    DeleteRegisteredTempFiles();
    ASSERT_TRUE(QFile::remove(TempListPath()));
    ASSERT_TRUE(QDir().mkpath(TempListPath()));
    {
        SavingChild child(this, path, "killed ", SaveCall::Fsync, 2);
        ASSERT_TRUE(child.Ready());
        child.Kill();
    }
    ASSERT_TRUE(QDir().rmdir(TempListPath()));
    m_messages.Clear();
    DeleteRegisteredTempFiles();
    ReportUnfinishedSaves();
    EXPECT_EQ(m_messages.texts, QStringList());
    QStringList left = Entries(m_dir.path());
    left.removeAll("p.txt");
    left.removeAll("p.alias");
    ASSERT_EQ(left.size(), 1) << left.join("|").toStdString();
    EXPECT_TRUE(left[0].startsWith("p.txt.CV"));
    EXPECT_EQ(ReadFile(Path(left[0])), original);
    EXPECT_NE(ReadFile(path), original);
}

// A file written in place that itself refuses to be opened for writing
// (append-only, or under another program's lease) is named with that step:
// no new file or folder was involved. Nothing is written, nothing is left.
TEST_F(SaveTest, AnInPlaceSaveTheFileItselfRefusesNamesTheFile)
{
    struct Case {
        const char* name;
        int how;  // 0: append-only, 1: another program's lease, 2: a refusal injected
        QString reason;
    };
    const Case cases[] = {
        {"append-only", 0, "Operation not permitted."},
        {"another program holds a lease on it", 1, "Another program holds a lease on it."},
        {"the system refuses", 2, "Operation not permitted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("refused%1").arg(&c - cases));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + "/f.txt";
        const QByteArray name = QFile::encodeName(path);
        WriteFile(path, "old");
        ASSERT_EQ(::link(name.constData(), QFile::encodeName(folder + "/alias").constData()), 0);
        Open(path);
        Edit("new-");
        LeaseHolder holder;
        bool bSkip = false;
        if (c.how == 0) {
            const int fd = ::open(name.constData(), O_RDONLY);
            int flags = 0;
            bSkip = fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0
                    || (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0);
            if (fd >= 0)
                ::close(fd);
        } else if (c.how == 1) {
            // A read lease: readers pass, a writer is refused at once.
            bSkip = !holder.Hold(name, F_RDLCK);
        } else {
            SetSaveFaultHookForTests([](SaveCall call) { return call == SaveCall::OpenInPlace ? EPERM : 0; });
        }
        int nSaved = -1;
        if (!bSkip) {
            m_messages.Clear();
            nSaved = m_doc->OnFileSave();
        }
        SetSaveFaultHookForTests(nullptr);
        holder.Release();
        if (c.how == 0) {
            const int fd = ::open(name.constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_APPEND_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (bSkip) {
            m_doc.reset();
            continue;  // the file system or the process cannot do it here
        }
        EXPECT_EQ(nSaved, 0);
        EXPECT_EQ(m_messages.texts, QStringList{"\"" + path + "\" could not be saved: the file \"" + path +
                                                "\" could not be opened for writing. " + c.reason});
        EXPECT_EQ(ReadFile(path), "old");
        EXPECT_EQ(Entries(folder), (QStringList{"alias", "f.txt"}));
        EXPECT_EQ(m_doc->IsChanged(), 1);
        m_doc.reset();
    }
}

// A backup an in-place save keeps of another user's file opens to no one
// the file does not open to. Where the saver may not give it the file's
// group (a user of another group in a sticky folder everyone may write,
// root without the right to give files away), it is the saver's alone,
// without the access list that speaks for that group, and the save names
// what it could not keep: a member of the saver's group cannot read it.
TEST_F(SaveTest, ABackupOfAnotherUsersFileOpensToNoOneTheFileDoesNot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root";
    if (!KeepsAttributes(Path("probe")))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    // user::rw- user:4321:rw- group::rw- mask::rw- other::---: mode 0660.
    const QByteArray list = AccessList({{ACL_USER_OBJ_, 6, NO_ID},
                                        {ACL_USER_, 6, 4321},
                                        {ACL_GROUP_OBJ_, 6, NO_ID},
                                        {ACL_MASK_, 6, NO_ID},
                                        {ACL_OTHER_, 0, NO_ID}});
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t saver;  // 0: root without CAP_CHOWN
        uid_t owner;
        gid_t group;
    };
    const Case cases[] = {
        {"a user of another group, sticky folder", 01777, 4321, 0, 2000},
        {"root without the right to give files away", 0777, 0, 1234, 1235},
    };
    SetBackup(BACKUP_ADD_BAK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("bak%1").arg(&c - cases));
        const QString path = MakeListedFile(folder, "sec.txt", "secret", c.owner, c.group, list);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);
        const QString backup = path + ".BAK";
        struct stat before;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        Open(path);
        Edit("new-");
        const QStringList expected{"\"" + path + "\" was saved, but its backup \"" + backup +
                                   "\" could not keep its owner and group or its extended attributes "
                                   "\"system.posix_acl_access\", so it opens to its owner alone."};
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (c.saver ? ::setgroups(0, nullptr) != 0 || ::setegid(c.saver) != 0 || ::seteuid(c.saver) != 0
                        : !DropCapability(CAP_CHOWN))
                ::_exit(2);
            m_messages.Clear();
            ::_exit(m_doc->OnFileSave() == 1 && m_messages.texts == expected ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(path), "new-secret");
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), list);
        EXPECT_EQ(ReadFile(backup), "secret");
        EXPECT_EQ(Attribute(backup, "user.origin"), "lab-7");
        EXPECT_EQ(Attribute(backup, "system.posix_acl_access"), "(none)");
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, c.saver);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // A member of the saver's group, which the file does not let in.
        EXPECT_EQ(ReadErrorAs(5555, c.saver, {gid_t(c.saver)}, QFile::encodeName(backup)), EACCES);
        m_doc.reset();
    }
    SetBackup(BACKUP_NO);
}

// What the save makes, renames and writes is looked up in the folder its
// walk of the path reached: a folder of the path swapped for a link after
// the walk (by another user, where the system's own rule for links is off)
// is not followed, and nothing is made or written where it points.
TEST_F(SaveTest, ALinkPlantedAfterTheWalkIsNotFollowed)
{
    struct Case {
        const char* name;
        bool bExisting;  // a Save written in place (the file has a second name); else Save As onto a new name
    };
    const Case cases[] = {{"Save As onto a new name", false}, {"a Save written in place", true}};
    WriteFile(Path("mine.txt"), "mine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = Path(QString("walk%1").arg(&c - cases));
        const QString sub = base + "/sub";
        const QString moved = base + "/sub.moved";
        const QString elsewhere = base + "/elsewhere";
        ASSERT_TRUE(QDir().mkpath(sub));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString target = sub + "/f.txt";
        if (c.bExisting) {
            WriteFile(target, "old");
            ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(sub + "/g.txt").constData()), 0);
            WriteFile(elsewhere + "/f.txt", "elsewhere");
            Open(target);
        } else {
            Open(Path("mine.txt"));
        }
        Edit("new-");
        m_messages.Clear();
        auto bPlanted = std::make_shared<bool>(false);
        SetSaveFaultHookForTests([=](SaveCall call) {
            if (call == SaveCall::Create && !*bPlanted) {
                *bPlanted = ::rename(QFile::encodeName(sub).constData(), QFile::encodeName(moved).constData()) == 0
                            && ::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(sub).constData())
                                   == 0;
            }
            return 0;
        });
        const int nSaved = c.bExisting ? m_doc->OnFileSave() : m_doc->SaveAs(target);
        SetSaveFaultHookForTests(nullptr);
        ASSERT_TRUE(*bPlanted);
        EXPECT_EQ(nSaved, 1) << m_messages.texts.join("|").toStdString();
        EXPECT_EQ(ReadFile(moved + "/f.txt"), c.bExisting ? "new-old" : "new-mine");
        if (c.bExisting) {
            EXPECT_EQ(ReadFile(moved + "/g.txt"), "new-old");
            EXPECT_EQ(Entries(moved), (QStringList{"f.txt", "g.txt"}));
            EXPECT_EQ(Entries(elsewhere), QStringList{"f.txt"});
            EXPECT_EQ(ReadFile(elsewhere + "/f.txt"), "elsewhere");
        } else {
            EXPECT_EQ(Entries(moved), QStringList{"f.txt"});
            EXPECT_EQ(Entries(elsewhere), QStringList());
        }
        m_doc.reset();
    }
}

// A backup folder on a file system that counts no blocks (ramfs, which
// reports none free) takes the backup; the access list and the user
// attribute that file system cannot hold are named, and without its list
// the backup has no group bits.
TEST_F(SaveTest, ABackupFolderOnRamfsTakesTheBackupAndNamesWhatItCouldNotKeep)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system needs root";
    if (!KeepsAttributes(Path("probe")))
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes or access lists";
    const QString backups = Path("backups");
    ASSERT_TRUE(QDir().mkpath(backups));
    const QByteArray where = QFile::encodeName(backups);
    if (::mount("ramfs", where.constData(), "ramfs", MS_NOSUID | MS_NODEV, nullptr) != 0)
        GTEST_SKIP() << "this test may not mount a ramfs";
    struct Unmount {
        QByteArray where;
        ~Unmount() { ::umount2(where.constData(), MNT_DETACH); }
    } unmount{where};
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711), 0);
    // A file there that every user may read: user 1234 reaches the folder.
    WriteFile(backups + "/open.txt", "open");
    ASSERT_EQ(::chmod((where + "/open.txt").constData(), 0644), 0);
    // user::rw- user:1234:--- group::r-- mask::r-- other::r--: mode 0644,
    // which every user but 1234 may read.
    const QByteArray shutsOut1234 = AccessList({{ACL_USER_OBJ_, 6, NO_ID},
                                                {ACL_USER_, 0, 1234},
                                                {ACL_GROUP_OBJ_, 4, NO_ID},
                                                {ACL_MASK_, 4, NO_ID},
                                                {ACL_OTHER_, 4, NO_ID}});
    struct Case {
        const char* name;
        QByteArray list;  // empty: a file of mode 0600 without one
        bool bLinked;     // written in place, its old content kept first
        QStringList lost;
        const char* end;
    };
    const QStringList listAndOrigin{"\"system.posix_acl_access\"", "\"user.origin\""};
    const char* ownerAlone = ", so it opens to its owner alone.";
    const Case cases[] = {
        {"a list that lets a user in", ReadableBy1234(), false, listAndOrigin, ownerAlone},
        {"a list that shuts a user out", shutsOut1234, false, listAndOrigin, ownerAlone},
        {"a list that shuts a user out, written in place", shutsOut1234, true, listAndOrigin, ownerAlone},
        // Quoted, the name does not run into the full stop.
        {"an attribute whose name ends in a dot", QByteArray(), false, {"\"user.note.\""}, "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = Path(QString("files%1").arg(&c - cases));
        QString path = folder + "/r.txt";
        if (c.list.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(folder));
            WriteFile(path, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
            ASSERT_TRUE(SetAttribute(path, "user.note.", "1"));
        } else {
            path = MakeListedFile(folder, "r.txt", "old", 0, 0, c.list);
        }
        ASSERT_FALSE(path.isEmpty());
        if (c.bLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/alias").constData()), 0);
        }
        const QString backup = backups + "/r.txt";
        QFile::remove(backup);
        SetBackup(BACKUP_TO_DIR, backups);
        Open(path);
        Edit("new-");
        m_messages.Clear();
        EXPECT_EQ(m_doc->OnFileSave(), 1);
        SetBackup(BACKUP_NO);
        EXPECT_EQ(ReadFile(path), "new-old");
        if (!c.list.isEmpty()) {
            EXPECT_EQ(Attribute(path, "system.posix_acl_access"), c.list);
        }
        EXPECT_EQ(ReadFile(backup), "old");
        EXPECT_EQ(Mode(backup), 0600u);
        // Neither the user the list shut out nor one it let in reads it.
        EXPECT_EQ(ReadErrorAs(1234, 1234, {}, where + "/r.txt"), EACCES);
        EXPECT_EQ(ReadErrorAs(1234, 1234, {}, where + "/open.txt"), 0);
        ASSERT_EQ(m_messages.texts.size(), 1);
        const QString prefix = "\"" + path + "\" was saved, but its backup \"" + backup +
                               "\" could not keep its extended attributes ";
        const QString text = m_messages.texts[0];
        ASSERT_TRUE(text.startsWith(prefix) && text.endsWith(c.end)) << text.toStdString();
        QStringList names = text.mid(prefix.size(), text.size() - prefix.size() - QString(c.end).size()).split(", ");
        names.sort();
        EXPECT_EQ(names, c.lost);
        m_doc.reset();
    }
}

// A lock needs no read access: the new file of a save of a file its owner
// may only write (which takes that mode before the text goes in) and the
// backup link of such a file are held while the save uses them, so
// another instance that starts meanwhile leaves them, and the save ends as
// it would have.
TEST_F(SaveTest, AnotherInstanceStartingMidSaveLeavesTheFilesOfASaveOfAFileItsOwnerMayOnlyWrite)
{
    struct Case {
        const char* name;
        int backup;
        SaveCall at;  // where the other instance starts
    };
    const Case cases[] = {
        {"while the text is written", BACKUP_NO, SaveCall::Fsync},
        {"before the new file and the backup take their names", BACKUP_ADD_BAK, SaveCall::Rename},
    };
    const QString path = Path("drop.txt");
    const QString backup = path + ".BAK";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, "old");
        WriteFile(backup, "older");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
        Open(path);
        Edit("new-");
        SetBackup(c.backup);
        m_messages.Clear();
        SetSaveFaultHookForTests([&c](SaveCall call) {
            if (call == c.at) {
                const pid_t pid = ::fork();
                if (pid == 0) {
                    DeleteRegisteredTempFiles();
                    ::_exit(0);
                }
                ::waitpid(pid, nullptr, 0);
            }
            return 0;
        });
        int nSaved = -1;
        {
            // Root reads every file; here it may not, as the file's owner
            // may not.
            struct AsItsOwner {
                bool ok = DropCapability(CAP_DAC_OVERRIDE) && DropCapability(CAP_DAC_READ_SEARCH);
                ~AsItsOwner()
                {
                    RaiseCapability(CAP_DAC_OVERRIDE);
                    RaiseCapability(CAP_DAC_READ_SEARCH);
                }
            } asItsOwner;
            ASSERT_TRUE(asItsOwner.ok);
            nSaved = m_doc->OnFileSave();
        }
        SetSaveFaultHookForTests(nullptr);
        SetBackup(BACKUP_NO);
        EXPECT_EQ(nSaved, 1);
        EXPECT_EQ(m_messages.texts, QStringList());
        EXPECT_EQ(Mode(path), 0200u);
        EXPECT_EQ(ReadFile(path), "new-old");
        EXPECT_EQ(ReadFile(backup), c.backup == BACKUP_ADD_BAK ? "old" : "older");
        EXPECT_EQ(Entries(m_dir.path()), (QStringList{"drop.txt", "drop.txt.BAK"}));
        m_doc.reset();
    }
}

// A write clears a file's set-id bits (where the process lacks CAP_FSETID)
// and its capabilities (whoever writes): a save gives them back, through a
// new file or in place, and so does the copy that is the backup of a file
// written in place; what it could not give back is named.
TEST_F(SaveTest, ASaveGivesBackTheSetIdBitsAndCapabilitiesItsWriteCleared)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file's capabilities are set by root";
    // cap_net_raw+ep as the kernel keeps it: revision 2 with the effective
    // flag, then the permitted and inheritable words.
    QByteArray capability;
    for (const uint32_t word : {0x02000001u, 1u << CAP_NET_RAW, 0u, 0u, 0u})
        for (int i = 0; i < 4; ++i)
            capability.append(char((word >> (8 * i)) & 0xFF));
    const QString path = Path("tool.bin");
    const QString other = Path("tool.link");
    const QString backup = path + ".BAK";
    const QString fileLost = "\"" + path + "\" was saved, but its extended attributes \"security.capability\" could "
                             "not be kept.";
    const QString backupLost = "\"" + path + "\" was saved, but its backup \"" + backup +
                               "\" could not keep its extended attributes \"security.capability\".";
    struct Case {
        const char* name;
        bool bLinked;      // a second name: written in place, the backup a copy
        bool bMaySetCaps;  // the process holds CAP_SETFCAP
        QStringList messages;
    };
    const Case cases[] = {
        {"through a new file", false, true, {}},
        {"in place", true, true, {}},
        {"through a new file, without the right to set capabilities", false, false, {fileLost}},
        {"in place, without the right to set capabilities", true, false, {backupLost, fileLost}},
    };
    SetBackup(BACKUP_ADD_BAK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(other);
        QFile::remove(backup);
        WriteFile(path, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 06755), 0);
        if (c.bLinked) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        }
        if (!SetAttribute(path, "security.capability", capability)) {
            GTEST_SKIP() << "the temporary folder's file system keeps no capabilities";
        }
        Open(path);
        Edit("new-");
        m_messages.Clear();
        int nSaved = -1;
        {
            struct Without {
                bool bCaps;
                bool ok = DropCapability(CAP_FSETID) && (bCaps || DropCapability(CAP_SETFCAP));
                ~Without()
                {
                    RaiseCapability(CAP_FSETID);
                    RaiseCapability(CAP_SETFCAP);
                }
            } without{c.bMaySetCaps};
            ASSERT_TRUE(without.ok);
            nSaved = m_doc->OnFileSave();
        }
        EXPECT_EQ(nSaved, 1);
        EXPECT_EQ(m_messages.texts, c.messages);
        EXPECT_EQ(ReadFile(path), "new-old");
        EXPECT_EQ(ReadFile(backup), "old");
        for (const QString& file : {path, backup}) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(Mode(file), 06755u);
            // The backup link of a file replaced by a new one is the old
            // file itself.
            EXPECT_EQ(Attribute(file, "security.capability"),
                      c.bMaySetCaps || (file == backup && !c.bLinked) ? capability : QByteArray("(none)"));
        }
        m_doc.reset();
    }
    SetBackup(BACKUP_NO);
}

