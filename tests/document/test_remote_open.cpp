/*
 * Opens and saves documents named by site and server path, with the network replaced by a fake
 * that the fixture installs through SetRemoteFiles. A test sets the fake's fields to choose
 * content, failures and answers, then reads its list of calls to see what was asked of the server
 * and in which order. On an open the fake writes its content to the local path it is given, and
 * the document reads from there; on a save it keeps the bytes of the local file it is handed.
 * Questions to the user go through a recorder that gives a preset answer.
 */
#include "doc_test_support.h"

#include "document/doc_frame_services.h"
#include "document/remote_files.h"
#include "../support/encrypted_text.h"
#include "../support/file_bytes.h"

#include <QRegularExpression>

namespace {

// A remote side that serves one file from memory and records its calls.
class FakeRemote : public CRemoteFiles {
public:
    // An unknown site returns 0 and leaves the outputs untouched. For a known one bSftp decides
    // which kind of connection the open goes on to make.
    int GetFtpSiteLogin(const QString& site, QString& host, QString& user, QString& password, int& port,
                        int& bSftp) override
    {
        calls << "login:" + site;
        if (!knownSite)
            return 0;
        host = "127.0.0.1";
        user = "u";
        password = "p";
        port = 21;
        bSftp = sftp;
        return 1;
    }
    CkSFtp* GetLiveSftpSession(const QString&) override
    {
        // The handles are addresses of plain int members, cast to the types the interface wants.
        // The fake compares them but never follows them, so no real session is needed.
        return liveSession ? reinterpret_cast<CkSFtp*>(&liveToken) : nullptr;
    }
    CkSFtp* ConnectSftp(const QString&, const QString&, const QString&, int) override
    {
        calls << "connect-sftp";
        return connectFails ? nullptr : reinterpret_cast<CkSFtp*>(&sessionToken);
    }
    void DisconnectSftp(CkSFtp* p) override
    {
        // The live session and one made by ConnectSftp have different addresses, which lets the
        // record show whether a borrowed session was closed by mistake.
        calls << (p == reinterpret_cast<CkSFtp*>(&liveToken) ? "disconnect-live-sftp" : "disconnect-sftp");
    }
    void ForgetSitePassword(const QString& site) override { calls << "forget:" + site; }
    CFtpConnection* OpenFtpConnection(const QString&, const QString&, const QString&, int,
                                      FtpException& e) override
    {
        calls << "connect-ftp";
        // Failure is told in two ways at once, by the raised exception with its text and by the
        // null result.
        if (!connectException.isEmpty()) {
            e.m_bRaised = true;
            e.m_strText = connectException;
            return nullptr;
        }
        return reinterpret_cast<CFtpConnection*>(&connectionToken);
    }
    void CloseFtpConnection(CFtpConnection*) override { calls << "close-ftp"; }
    // The size is the length of content, so a test picks the direct download or the one with
    // progress just by the amount of data it sets.
    int GetFtpFileSize(CFtpConnection*, const QString& path, int64_t& size, FtpException&) override
    {
        calls << "size:" + path;
        size = content.size();
        return 1;
    }
    int GetFtpFile(CFtpConnection*, const QString& path, const QString& local, QString& reply,
                   FtpException&) override
    {
        calls << "get:" + path;
        return Deliver(local, reply);
    }
    int OpenRemoteFileWithProgress(CFtpConnection* pFtp, CkSFtp* pSftp, const QString& path,
                                   const QString& local, QString& reply) override
    {
        // Records which handle came in, so a test can tell an FTP transfer from an SFTP one
        // although both end in Deliver.
        calls << QString("progress-%1:").arg(pFtp ? "ftp" : pSftp ? "sftp" : "none") + path;
        return Deliver(local, reply);
    }
    int PutFtpFile(CFtpConnection*, const QString& local, const QString& path, QString& reply, FtpException&,
                   RemoteSaveRequest& request) override
    {
        // The suffix makes two different entries. As the list is searched for whole entries,
        // finding "put:/a.txt" also proves that no question before replacing was requested.
        calls << "put:" + path + (request.bAskBeforeReplace ? ":ask" : "");
        // Read during the call, since the local file may be gone once the save returns. It is kept
        // for a save that is set to fail, too.
        uploaded = ReadFileBytes(local);
        return Saved(reply, request);
    }
    int SaveRemoteFileWithProgress(CFtpConnection*, CkSFtp*, const QString& local, const QString& path,
                                   QString& reply, RemoteSaveRequest& request) override
    {
        calls << "save:" + path + (request.bAskBeforeReplace ? ":ask" : "");
        uploaded = ReadFileBytes(local);
        return Saved(reply, request);
    }
    // How the next save ends: saved, declined, failed, or maybe saved.
    enum class SaveEnd { Saved, Declined, Failed, Maybe } saveEnd = SaveEnd::Saved;
    // Both flags are written on every save, so none lingers from the one before. Failed is the end
    // with result 0 and neither flag set; a reply text goes with Failed and Maybe, and a declined
    // save has none.
    int Saved(QString& reply, RemoteSaveRequest& request)
    {
        request.bDeclined = saveEnd == SaveEnd::Declined;
        request.bMaybeSaved = saveEnd == SaveEnd::Maybe;
        if (saveEnd != SaveEnd::Saved && saveEnd != SaveEnd::Declined)
            reply = "the reply";
        return saveEnd == SaveEnd::Saved ? 1 : 0;
    }
    void RemoteFileSaved(const QString&, const QString&) override {}
    RemoteFileStamp GetRemoteFileStamp(CFtpConnection*, CkSFtp*, const QString& path) override
    {
        calls << "stamp:" + path;
        // The stamp is the test's to set and a save does not change it. Left at its default, it
        // stands for a server that does not tell.
        return stamp;
    }
    // The target the save browser gives; none when the site is empty.
    int ChooseSaveTarget(const QString& proposed, QString& site, QString& path, int& bReplaceAgreed) override
    {
        proposals << proposed;
        site = targetSite;
        path = targetPath;
        bReplaceAgreed = targetAgreed;
        return targetSite.isEmpty() ? 0 : 1;
    }

    int Deliver(const QString& local, QString& reply)
    {
        // Noted before a failure can return, so a test can check that nothing was left at that
        // path.
        localPaths << local;
        if (!downloadReply.isEmpty()) {
            reply = downloadReply;
            return 0;
        }
        return ReplaceFileAtomically(local, content) ? 1 : 0;
    }

    QByteArray content;
    QByteArray uploaded;  // what the last save sent
    QString targetSite;
    QString targetPath;
    int targetAgreed = 0;
    QStringList proposals;  // the names the save browser was given
    RemoteFileStamp stamp;
    int sftp = 0;
    bool knownSite = true;
    bool connectFails = false;
    QString connectException;
    QString downloadReply;
    QStringList calls;
    QStringList localPaths;
    int sessionToken = 0;
    int connectionToken = 0;
    bool liveSession = false;  // the browser's session of the site answers
    int liveToken = 0;
};

// The fake is a member, so each test starts with its default fields and an empty list of calls.
class RemoteOpenTest : public DocTest {
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the fake is in place only while the
        // base's environment exists.
        DocTest::SetUp();
        SetRemoteFiles(&m_remote);
    }
    void TearDown() override
    {
        SetRemoteFiles(nullptr);
        DocTest::TearDown();
    }
    FakeRemote m_remote;
};

TEST(RemoteName, SplitsAtTheFirstColonAfterThePrefix)
{
    struct Case {
        const char16_t* name;
        const char16_t* site;
        const char16_t* path;
    };
    // Later colons belong to the path: "/dir/a:b.txt" stays whole, and "my site:C:/x" gives the
    // site "my site" and the path "C:/x".
    const Case cases[] = {
        {u"FTP:\\\\site:/dir/a.txt", u"site", u"/dir/a.txt"},
        {u"FTP:\\\\site:/dir/a:b.txt", u"site", u"/dir/a:b.txt"},
        {u"FTP:\\\\my site:C:/x", u"my site", u"C:/x"},
    };
    for (const Case& c : cases) {
        QString site;
        QString path;
        ASSERT_TRUE(SplitRemoteName(QString::fromUtf16(c.name), site, path));
        EXPECT_EQ(site, QString::fromUtf16(c.site));
        EXPECT_EQ(path, QString::fromUtf16(c.path));
    }
    QString site;
    QString path;
    EXPECT_FALSE(SplitRemoteName("ftp:\\\\site:/a", site, path));  // case-sensitive
    // The literal holds a single backslash after the colon, while the prefix needs two, so this is
    // no remote name.
    EXPECT_FALSE(IsRemotePath("FTP:\\site:/a"));                      // six characters
}

TEST_F(RemoteOpenTest, FtpFetchesSmallFilesDirectlyAndLargerOnesWithProgress)
{
    struct Case {
        int64_t size;
        int sftp;
        const char* how;
        bool live;
    };
    // For FTP the border lies between 1000000 bytes, fetched directly, and 1000001, fetched with
    // progress. SFTP takes the way with progress even for 10 bytes, with a live session or
    // without.
    const Case cases[] = {
        {1000000, 0, "get:", false},
        {1000001, 0, "progress-ftp:", false},
        {10, 1, "progress-sftp:", false},
        {10, 1, "progress-sftp:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        m_remote.calls.clear();
        m_remote.content = Pattern(c.size);
        m_remote.sftp = c.sftp;
        m_remote.liveSession = c.live;
        ASSERT_EQ(OpenDocumentData("FTP:\\\\site:/dir/a:b.txt"), 1);
        EXPECT_TRUE(m_remote.calls.contains(QString(c.how) + "/dir/a:b.txt")) << m_remote.calls.join(" ").toStdString();
        // Connections this open made are closed again; the browser's live
        // session it borrowed is handed back connected.
        const QStringList closes = m_remote.calls.filter(QRegularExpression("^(disconnect|close|connect)"));
        // The filter would also catch "disconnect-live-sftp", so the empty list expected for a
        // live session proves that it was neither replaced nor closed.
        EXPECT_EQ(closes, c.live ? QStringList() : c.sftp ? QStringList({"connect-sftp", "disconnect-sftp"})
                                                          : QStringList({"connect-ftp", "close-ftp"}));
        CVorlindelDoc doc;
        EXPECT_EQ(doc.m_bRemote, 1);
        // A remote document is read from its private copy even at 10 bytes, a size at which a
        // local file would be read whole.
        EXPECT_EQ(doc.m_bMapped, 1);
        EXPECT_EQ(doc.m_bTempCopy, 1);
        EXPECT_EQ(doc.m_strSite, "site");
        EXPECT_EQ(doc.m_strRemotePath, "/dir/a:b.txt");
        // The size field stays -1 for a remote file; the length is taken from the buffer.
        EXPECT_EQ(doc.m_nFileSize, -1);
        EXPECT_TRUE(doc.m_strMappedPath.startsWith(m_privateDir + "/CV"));
        // The server's data went straight to the file the document now reads, with no second copy
        // in between.
        EXPECT_EQ(m_remote.localPaths.last(), doc.m_strMappedPath);
        EXPECT_TRUE(ListedTempFiles().contains(doc.m_strMappedPath));
        EXPECT_EQ(doc.m_pBuffer->GetTotalLength(), c.size);
        EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 0, 32), Pattern(std::min<int64_t>(c.size, 32)));
    }
    EXPECT_TRUE(m_messages.texts.isEmpty());
}

TEST_F(RemoteOpenTest, FailuresShowTheirMessagesAndLeaveNoCopy)
{
    m_remote.content = "abc";
    m_remote.downloadReply = "550 No such file";
    EXPECT_EQ(OpenDocumentData("FTP:\\\\site:/dir/a.txt"), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "The FTP file \"/dir/a.txt\" could not be opened: 550 No such file");
    EXPECT_TRUE(m_remote.calls.contains("close-ftp"));
    // The fake returns before writing when a failure reply is set, so a file found here could only
    // have been made by the open itself.
    EXPECT_FALSE(Exists(m_remote.localPaths.last()));
    EXPECT_EQ(g_PendingOpen.m_pBuffer, nullptr);
    EXPECT_EQ(g_PendingOpen.m_bRemote, 0);
    // As with a local failure, the path is what remains of the pending state.
    EXPECT_EQ(g_PendingOpen.m_strPath, "FTP:\\\\site:/dir/a.txt");

    m_messages.Clear();
    m_remote.downloadReply.clear();
    // 300 characters go in and the message shows 240 of them, so a long server text is cut.
    m_remote.connectException = QString(300, u'x');
    EXPECT_EQ(OpenDocumentData("FTP:\\\\site:/dir/a.txt"), 0);
    ASSERT_EQ(m_messages.texts.size(), 1);
    EXPECT_EQ(m_messages.texts[0], "This FTP file could not be opened:\r\n" + QString(240, u'x'));

    // A failed SFTP connection forgets the remembered password; an unknown
    // site fails without a message of this code.
    m_messages.Clear();
    m_remote.connectException.clear();
    m_remote.sftp = 1;
    m_remote.connectFails = true;
    EXPECT_EQ(OpenDocumentData("FTP:\\\\site:/a"), 0);
    EXPECT_TRUE(m_remote.calls.contains("forget:site"));
    m_remote.knownSite = false;
    EXPECT_EQ(OpenDocumentData("FTP:\\\\other:/a"), 0);
    // Covers both opens since the last Clear: the failed SFTP connection and the unknown site are
    // silent here.
    EXPECT_TRUE(m_messages.texts.isEmpty());
    EXPECT_EQ(QDir(m_privateDir).entryList(QDir::Files), QStringList());
}

// The document frame of the Save As test: which document holds which name.
class HoldingFrame : public CDocFrameServices {
public:
    int PromptFileName(QString&, int) override { return 0; }
    // The save flag is part of the entry, so ":0" at its end means the document was closed without
    // being saved.
    void CloseDocumentByPath(const QString& p, int bSave) override { calls << QString("close:%1:%2").arg(p).arg(bSave); }
    void RenameDocumentInTree(const QString&, const QString&) override {}
    void UpdateFileTreeIcon(const QString&) override {}
    void ActivateDocumentByPath(const QString&, int) override {}
    void AddToRecentFileList(const QString&) override {}
    CMessageTarget* GetMainFrameTarget() override { return nullptr; }
    // A name not in the hash gives null, which means that no open document holds it.
    CVorlindelDoc* FindOpenDocument(const QString& p) override { return open.value(p); }
    QHash<QString, CVorlindelDoc*> open;
    QStringList calls;
};

// Save As FTP File onto a name another tab holds with unsaved changes asks
// first; No uploads nothing and closes nothing.
TEST_F(RemoteOpenTest, SaveAsFtpFileOntoANameHeldByAChangedDocumentAsksFirst)
{
    HoldingFrame frame;
    SetDocFrameServices(&frame);
    const QString name = "FTP:\\\\site:/held.txt";
    const QString local = Path("local.txt");
    ASSERT_TRUE(ReplaceFileAtomically(local, "local"));
    ASSERT_TRUE(ReplaceFileAtomically(Path("other.txt"), "other"));
    ASSERT_EQ(OpenDocumentData(Path("other.txt")), 1);
    CVorlindelDoc other;
    FakeView otherView;
    other.AddWatcher(&otherView);
    // Marks the present version as the saved one. The insert below goes into a new version, so the
    // two differ and IsChanged gives 1.
    otherView.m_nSavedVersion = other.m_pBuffer->GetCurrentVersion();
    ASSERT_EQ(other.m_pBuffer->InsertData(other.m_pBuffer->PushVersion(0, 0), 0, "edit ", 5), 1);
    ASSERT_EQ(other.IsChanged(), 1);
    // The other document was opened from a local file; it holds the remote name only because the
    // frame says so.
    frame.open[name] = &other;
    ASSERT_EQ(OpenDocumentData(local), 1);
    CVorlindelDoc doc;
    FakeView view;
    doc.AddWatcher(&view);
    view.m_nSavedVersion = doc.m_pBuffer->GetCurrentVersion();
    m_remote.targetSite = "site";
    m_remote.targetPath = "/held.txt";
    // No has to come first: a Yes gives the document the remote name, and the No pass checks that
    // it still has its local one.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        m_remote.calls.clear();
        frame.calls.clear();
        MessageRecorder recorder(answer);
        EXPECT_EQ(doc.OnSaveAsFtpFile(), answer == IDYES ? 1 : 0);
        EXPECT_EQ(recorder.texts.value(0),
                  "\"" + name + "\" is open with unsaved changes, which are lost when it is saved over. "
                  "Do you want to save over it?");
        // The upload still carries the request to ask at the server. The Yes was about losing the
        // other tab's changes, not about replacing the server's file, for which targetAgreed is
        // still 0.
        EXPECT_EQ(m_remote.calls.contains("put:/held.txt:ask"), answer == IDYES)
            << m_remote.calls.join("|").toStdString();
        EXPECT_EQ(frame.calls.contains("close:" + name + ":0"), answer == IDYES);
        EXPECT_EQ(doc.GetFilePath(), answer == IDYES ? name : local);
    }
    // The frame is a local object, so the global pointer to it must be cleared before the test
    // returns.
    SetDocFrameServices(nullptr);
}

// Save As FTP File proposes the document's whole file name: a backslash
// and a blank at its end are part of a Linux or server name, and a server
// path without "/" is the name itself, never the site's part.
TEST_F(RemoteOpenTest, SaveAsFtpFileProposesTheWholeFileName)
{
    const QString local = Path("a\\b.txt ");
    ASSERT_TRUE(ReplaceFileAtomically(local, "local"));
    ASSERT_EQ(OpenDocumentData(local), 1);
    CVorlindelDoc doc;
    FakeView view;
    doc.AddWatcher(&view);
    // targetSite is empty, so the browser counts as cancelled and the save returns 0, but the
    // proposed name has been recorded by then.
    EXPECT_EQ(doc.OnSaveAsFtpFile(), 0) << "no target chosen";
    // The first path is cut after its last "/", which leaves "c\\d.txt" with its backslash. The
    // second has no "/", so the part after the site's colon, "e\\f.txt", is the name.
    for (const char* path : {"FTP:\\\\site:/d/c\\d.txt", "FTP:\\\\site:e\\f.txt"}) {
        doc.m_strPath = path;
        EXPECT_EQ(doc.OnSaveAsFtpFile(), 0);
    }
    EXPECT_EQ(m_remote.proposals, QStringList({"a\\b.txt ", "c\\d.txt", "e\\f.txt"}));
}

// Save As asks the save to question whatever the server holds under the
// name when the upload starts, unless the browser's question got a Yes;
// a Save of the document's own file asks nothing. A No saves nothing and
// says nothing; a save whose last step got no answer does not say it
// failed; either way the document stays changed, to be saved again.
TEST_F(RemoteOpenTest, SaveAsAsksAtTheServerAndSaysWhatMayHaveHappened)
{
    const QString local = Path("local.txt");
    ASSERT_TRUE(ReplaceFileAtomically(local, "local"));
    ASSERT_EQ(OpenDocumentData(local), 1);
    CVorlindelDoc doc;
    FakeView view;
    doc.AddWatcher(&view);
    view.m_nSavedVersion = doc.m_pBuffer->GetCurrentVersion();
    m_remote.targetSite = "site";
    m_remote.targetPath = "/new.txt";
    {
        // Answers Yes to any question and records it, so the empty list at the end of this block
        // shows that the document code itself asked nothing.
        MessageRecorder recorder(IDYES);
        EXPECT_EQ(doc.OnSaveAsFtpFile(), 1);
        EXPECT_TRUE(m_remote.calls.contains("put:/new.txt:ask")) << m_remote.calls.join("|").toStdString();
        m_remote.calls.clear();
        // Stands for a Yes already given in the save browser. The next upload must then go without
        // the ":ask" suffix, or the user would be asked twice.
        m_remote.targetAgreed = 1;
        m_remote.targetPath = "/agreed.txt";
        EXPECT_EQ(doc.OnSaveAsFtpFile(), 1);
        EXPECT_TRUE(m_remote.calls.contains("put:/agreed.txt")) << m_remote.calls.join("|").toStdString();
        m_remote.calls.clear();
        // After the Save As this is the document's own file, so a plain save needs no question
        // about replacing it.
        EXPECT_EQ(doc.SaveRemoteDocument("site", "/agreed.txt"), 1);
        EXPECT_TRUE(m_remote.calls.contains("put:/agreed.txt")) << m_remote.calls.join("|").toStdString();
        EXPECT_TRUE(recorder.texts.isEmpty()) << recorder.texts.join("|").toStdString();
    }
    // Makes the document differ from its saved version, so that the checks below can see whether
    // an unsuccessful save wrongly marks it as saved.
    ASSERT_EQ(doc.m_pBuffer->InsertData(doc.m_pBuffer->PushVersion(0, 0), 0, "edit ", 5), 1);
    struct Case {
        FakeRemote::SaveEnd end;
        QString message;
    } cases[] = {
        {FakeRemote::SaveEnd::Declined, {}},
        {FakeRemote::SaveEnd::Maybe, "It is not known whether FTP file \"/agreed.txt\" was saved: \r\nthe reply"},
        {FakeRemote::SaveEnd::Failed, "Failed to save FTP File \"/agreed.txt\": \r\nthe reply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        m_remote.saveEnd = c.end;
        MessageRecorder recorder(IDOK);
        EXPECT_EQ(doc.SaveRemoteDocument("site", "/agreed.txt"), 0);
        // A declined save must stay silent, while the other two ends show different texts around
        // the same reply from the server.
        EXPECT_EQ(recorder.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(doc.IsChanged(), 1);
    }
}

// The server's size and time are taken at the open and after each save; a
// Save that finds them changed asks before it writes over the file.
TEST_F(RemoteOpenTest, ASaveAsksWhenTheServersFileChangedSinceTheOpen)
{
    m_remote.content = "remote";
    // The three values are whether the stamp is known, the size and the time; 6 is the length of
    // "remote".
    m_remote.stamp = {true, 6, 1000};
    ASSERT_EQ(OpenDocumentData("FTP:\\\\site:/a.txt"), 1);
    CVorlindelDoc doc;
    FakeView view;
    doc.AddWatcher(&view);
    view.m_nSavedVersion = doc.m_pBuffer->GetCurrentVersion();
    EXPECT_EQ(doc.m_remoteStamp, (RemoteFileStamp{true, 6, 1000}));
    const QString question =
        "\"FTP:\\\\site:/a.txt\" has been modified on the server since it was opened or last saved. "
        "Do you want to save over it?";
    // The cases run in order on one document, and each builds on the stamp the last one left. The
    // No at size 7 keeps the stamp {6, 1000}, so time 1060 counts as a change and asks. That Yes
    // saves and takes 1060 as the new stamp, so the same values then pass without a question.
    struct Case {
        const char* what;
        RemoteFileStamp now;
        int answer;
        bool bAsked;
        bool bSaved;
    } cases[] = {
        {"unchanged", {true, 6, 1000}, IDNO, false, true},
        {"grown, No", {true, 7, 1000}, IDNO, true, false},
        {"newer, Yes", {true, 6, 1060}, IDYES, true, true},
        {"as saved", {true, 6, 1060}, IDNO, false, true},
        // A server that does not tell is not asked about.
        {"unknown now", {}, IDNO, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_remote.calls.clear();
        m_remote.stamp = c.now;
        // Cases that expect no question are set to answer No, so a question asked by mistake would
        // also stop the save and show up in the result.
        MessageRecorder recorder(c.answer);
        EXPECT_EQ(doc.SaveRemoteDocument("site", "/a.txt"), c.bSaved ? 1 : 0);
        EXPECT_EQ(recorder.texts, c.bAsked ? QStringList{question} : QStringList());
        EXPECT_EQ(m_remote.calls.contains("put:/a.txt"), c.bSaved) << m_remote.calls.join("|").toStdString();
        if (c.bSaved) {
            // The last stamp entry has to follow the upload. One taken before it, for the
            // comparison, is not enough, because the next save would then see its own upload as a
            // foreign change.
            EXPECT_GT(m_remote.calls.lastIndexOf("stamp:/a.txt"), m_remote.calls.indexOf("put:/a.txt"))
                << "taken again after the save";
        }
    }
}

// Open Encrypted FTP Files: the download is the ciphertext and stays so,
// the text is read through its decryption, and a Save uploads ciphertext.
TEST_F(RemoteOpenTest, AnEncryptedRemoteFileIsReadThroughItsDecryption)
{
    // A distinctive text that can be searched for in the files under the test's directory, to show
    // whether plain text was ever left on disk.
    const QByteArray marker = "ZQXPLAIN-MARKER-1";
    const QByteArray plain = marker + " confidential payroll line 1\n" + marker + " confidential payroll line 2\n";
    const QString made = Path("made.enc");
    WriteFileBytes(made, plain);
    QString error;
    ASSERT_EQ(CAESEncrypt::EncryptFile(made, made, "pw", error, 0, 0), 1) << error.toStdString();
    m_remote.content = ReadFileBytes(made);
    // Only the ciphertext in memory is kept; the file goes, so that later searches see what the
    // open and the save leave behind.
    QFile::remove(made);
    const QString name = "FTP:\\\\site:/pay.enc";
    struct Case {
        int sftp;
        const char* password;
    };
    // Both kinds of connection are run with the right password, then a wrong one. The wrong one
    // still opens the document, but with unreadable text and one message.
    for (const Case& c : {Case{0, "pw"}, Case{1, "pw"}, Case{0, "wrong"}}) {
        SCOPED_TRACE(std::to_string(c.sftp) + c.password);
        const bool bRight = QByteArray(c.password) == "pw";
        m_remote.sftp = c.sftp;
        m_messages.Clear();
        g_bOpenEncrypted = 1;
        g_strOpenPassword = c.password;
        ASSERT_EQ(OpenDocumentData(name), 1);
        CVorlindelDoc doc;
        // The flag and the password are reset only after the document has been built, so they hold
        // through both the open and its takeover.
        g_bOpenEncrypted = 0;
        g_strOpenPassword.clear();
        EXPECT_EQ(doc.IsEncrypted(), 1);
        // Holds for the wrong password too: the download is stored as it came, and decryption
        // happens on reading.
        EXPECT_TRUE(ReadFileBytes(doc.m_strMappedPath) == m_remote.content) << "the copy is the ciphertext";
        EXPECT_EQ(ReadBuffer(doc.m_pBuffer, 0, plain.size() + 1) == plain, bRight);
        EXPECT_EQ(m_messages.texts.size(), bRight ? 0 : 1);
        if (!bRight) {
            EXPECT_TRUE(m_messages.texts.value(0).startsWith("The password for \"" + name + "\" is probably wrong"));
        }
        EXPECT_EQ(FilesHolding(m_dir.path(), marker), QStringList()) << "after the open";
        if (!bRight)
            continue;
        FakeView view;
        doc.AddWatcher(&view);
        view.m_nSavedVersion = doc.m_pBuffer->GetCurrentVersion();
        const int v = doc.m_pBuffer->PushVersion(0, 0);
        ASSERT_EQ(doc.m_pBuffer->InsertData(v, 0, "edited ", 7), 1);
        doc.m_pBuffer->Recount();
        // Emptied first, so that the bytes checked below are surely those of this save.
        m_remote.uploaded.clear();
        ASSERT_EQ(doc.SaveRemoteDocument("site", "/pay.enc"), 1) << m_messages.texts.join("|").toStdString();
        EXPECT_FALSE(m_remote.uploaded.contains(marker));
        const QString sent = Path("sent.enc");
        WriteFileBytes(sent, m_remote.uploaded);
        // Not finding the marker would also be true of an empty upload. Decrypting what was sent
        // and comparing it with the edited text proves that the save was complete.
        EXPECT_EQ(DecryptedInMemory(sent, "pw"), "edited " + plain);
        // The test's own helper file is removed before the search, which should meet only what the
        // program left.
        QFile::remove(sent);
        EXPECT_EQ(FilesHolding(m_dir.path(), marker), QStringList()) << "after the Save";
        // The view is declared after the document and is destroyed before it, so it is taken off
        // the document while both still exist.
        doc.RemoveWatcher(&view);
    }
}

}  // namespace
