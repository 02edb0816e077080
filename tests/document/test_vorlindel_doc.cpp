/*
 * Opens document data, builds a CVorlindelDoc that takes it over, and checks the title, the
 * changed state and the release of files. OpenDocumentData has to succeed before the document is
 * constructed, since the constructor receives no arguments. Fake views attached as watchers record
 * the calls passed on to them, and the file checks use real files of different sizes to get a
 * mapped original or a temporary copy.
 */
#include "doc_test_support.h"

#include "core/app_settings.h"

namespace {

class DocumentTest : public DocTest {};

TEST_F(DocumentTest, TitleIsTheNameAfterTheLastSlashWhenFullPathsAreOff)
{
    struct Case {
        const char16_t* path;
        const char16_t* shortTitle;
    };
    // Both kinds of slash count. In the last FTP path the final slash is the second backslash, so
    // "site:" stays in the short title. A name without a slash is kept whole.
    const Case cases[] = {
        {u"/home/u/docs/a.txt", u"a.txt"},
        {u"D:\\docs\\a.txt", u"a.txt"},
        {u"FTP:\\\\site:/dir/a.txt", u"a.txt"},
        {u"FTP:\\\\site:a.txt", u"site:a.txt"},
        {u"File3", u"File3"},
    };
    ASSERT_EQ(OpenDocumentData("File1"), 1);
    CVorlindelDoc doc;
    for (const Case& c : cases) {
        const QString path = QString::fromUtf16(c.path);
        g_bShowFullPathInDocumentTitle = 0;
        doc.SetTitle(path);
        EXPECT_EQ(doc.GetTitle(), QString::fromUtf16(c.shortTitle));
        g_bShowFullPathInDocumentTitle = 1;
        doc.SetTitle(path);
        EXPECT_EQ(doc.GetTitle(), path);
    }
}

TEST_F(DocumentTest, ChangedStateFollowsTheFirstViewsSavedVersion)
{
    ASSERT_EQ(OpenDocumentData("File1"), 1);
    CVorlindelDoc doc;
    EXPECT_EQ(doc.IsChanged(), 0);  // no view
    // With no view attached, the call only reports the problem.
    doc.OnNewDocument(0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "(CVorlindelDoc::OnNewDocument) View not found.");

    FakeView first;
    FakeView second;
    doc.AddWatcher(&first);
    doc.AddWatcher(&second);
    EXPECT_EQ(doc.GetFirstView(), &first);
    EXPECT_EQ(doc.OnNewDocument(1), 1);
    // The second view stays silent: loading goes to the first one only.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"load1", "title"}));
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(doc.IsChanged(), 0);
    first.m_nSavedVersion = -1;  // forgotten: changed though never edited
    EXPECT_EQ(doc.IsChanged(), 1);
    first.m_nSavedVersion = 0;
    // The new version moves the buffer away from the saved version 0, so the document counts as
    // changed.
    doc.m_pBuffer->PushVersion(0, 0);
    EXPECT_EQ(doc.IsChanged(), 1);

    doc.NotifyViewMoved();
    doc.FocusView();
    doc.UpdateViewFileType();
    EXPECT_EQ(first.calls, (std::vector<std::string>{"load1", "title", "moved", "focus", "filetype"}));
    // Once the first view is gone, the next one in order takes its place. Both are removed while
    // still alive, because the views are destroyed before the document, which would otherwise keep
    // pointers to them.
    doc.RemoveWatcher(&first);
    EXPECT_EQ(doc.GetFirstView(), &second);
    doc.RemoveWatcher(&second);
}

TEST_F(DocumentTest, CloseFileHandlesDeletesOnlyATemporaryCopy)
{
    // Mapped in place: the user's file stays; closing twice does nothing more.
    const QString big = MakeFile("big.log", 10485760);
    ASSERT_EQ(OpenDocumentData(big), 1);
    CVorlindelDoc inPlace;
    ASSERT_EQ(inPlace.m_bMapped, 1);
    // Kept aside because closing resets the member to -1. The check with fcntl must come before
    // anything else is opened, as the system may hand out the same number again.
    const int fd = inPlace.m_hFile;
    inPlace.CloseFileHandles();
    EXPECT_EQ(inPlace.m_bMapped, 0);
    EXPECT_EQ(inPlace.m_hFile, -1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_TRUE(Exists(big));
    inPlace.CloseFileHandles();

    // 200000 bytes are small enough to be worked on through a temporary copy. Closing must delete
    // that copy and leave the original.
    const QString mid = MakeFile("mid.txt", 200000);
    ASSERT_EQ(OpenDocumentData(mid), 1);
    CVorlindelDoc copied;
    const QString copy = copied.m_strMappedPath;
    ASSERT_TRUE(Exists(copy));
    copied.CloseFileHandles();
    EXPECT_FALSE(Exists(copy));
    EXPECT_TRUE(Exists(mid));
    EXPECT_EQ(copied.m_bTempCopy, 1);  // kept until the next hand-over
    EXPECT_EQ(copied.m_strMappedPath, copy);
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

}  // namespace
