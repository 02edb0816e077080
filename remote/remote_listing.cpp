#include "remote/remote_listing.h"

#include "core/global_component.h"
#include "core/memory_pool.h"
#include "core/xml_parser.h"
#include "platform/app_services.h"
#include "platform/code_page.h"
#include "platform/ftp_connection.h"
#include "platform/format.h"
#include "platform/ftp_file_find.h"
#include "platform/message_box.h"
#include "platform/native_path.h"
#include "platform/no_destructor.h"
#include "remote/remote_transfer.h"
#include "platform/remote_list_limits.h"
#include "remote/list_reply_size_reader.h"
#include "remote/remote_connection.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {
NoDestructor<QHash<QString, int>> g_mapRemoteItemsStorage;
NoDestructor<QString> g_strLastSaveSiteStorage;
NoDestructor<QString> g_strLastSaveDirStorage;
}  // namespace
QHash<QString, int>& g_mapRemoteItems = *g_mapRemoteItemsStorage;
QString& g_strLastSaveSite = *g_strLastSaveSiteStorage;
QString& g_strLastSaveDir = *g_strLastSaveDirStorage;

namespace {

constexpr int kMaxNameUnits = 1049;
constexpr qsizetype kMaxNameBytes = 2999;
// Of the framework's failure texts, this much goes into a message.
constexpr qsizetype kConnectReasonLength = 239;
constexpr qsizetype kListFailureLength = 1023;

const NoDestructor<QString> kDotStorage(QStringLiteral("."));
const QString& kDot = *kDotStorage;
const NoDestructor<QString> kDotDotStorage(QStringLiteral(".."));
const QString& kDotDot = *kDotDotStorage;

QString Tr(const char* text)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(text));
}

QString SiteName()
{
    return CXMLParser::GetAttribute(g_pCurrentSite, u"Name");
}

void ShowNoSite()
{
    PlatformMessageBox(Tr("No server account available!"), Tr("Error"), MB_OK | MB_ICONERROR);
}

void ShowConnectFailure(const QString& strReason)
{
    PlatformMessageBox(FailedConnectionText(strReason), Tr("Error"), MB_OK | MB_ICONERROR);
}

// A failed connection or listing: shown, and a typed password forgotten. A
// cancelled one was the user's wish: nothing to show or forget.
void ReportFailure(const QString& strReason)
{
    if (IsRemoteWaitCancelled())
        return;
    ShowConnectFailure(strReason);
    ForgetSitePassword(SiteName());
}

// Seconds since 1970 as local time, "YYYY-MM-DD hh:mm:ss".
QString LocalTimeText(int64_t nSeconds)
{
    const time_t t = static_cast<time_t>(nSeconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(text);
}

// The path of a listed name in the directory (an empty directory is "/").
QString EntryPath(QString& strDir, const QString& strName)
{
    if (strDir.isEmpty())
        strDir = QStringLiteral("/");
    if (strName.startsWith(u'/'))
        return strName;
    return strDir.endsWith(u'/') ? strDir + strName : strDir + u'/' + strName;
}

QString BlanksToWildcards(QString strName)
{
    for (QChar& c : strName) {
        if (c == u' ' || c == u'\t')
            c = u'?';
    }
    return strName;
}

}  // namespace

QString DecodeRemoteName(const QByteArray& name)
{
    if (name.size() > kMaxNameBytes)
        return {};
    const QString decoded = PathFromNative(name);
    return decoded.size() <= kMaxNameUnits ? decoded : QString();
}

QByteArray RemotePathBytes(QStringView strPath)
{
    return PathToNative(strPath);
}

bool SplitRemotePath(const QString& strPath, QString& strDir, QString& strName)
{
    const qsizetype slash = strPath.lastIndexOf(u'/');
    if (slash < 0) {
        strDir.clear();
        strName = strPath;
        return false;
    }
    strDir = slash == 0 ? QStringLiteral("/") : strPath.left(slash);
    strName = strPath.mid(slash + 1);
    return true;
}

int GetFtpListEntry(CFtpConnection* pConnection, const QString& strPath, FtpListEntry& entry, QString* pError)
{
    if (!pConnection)
        return 0;
    QString strDir;
    QString strName;
    // A directory that cannot be entered must not let a file of the same
    // name in the previous one answer.
    if (SplitRemotePath(strPath, strDir, strName) && !pConnection->SetCurrentDirectory(strDir)) {
        if (pError)
            *pError = pConnection->GetErrorText();
        return 0;
    }
    CFtpFileFind find(pConnection);
    int bFound = 0;
    for (int bMore = find.FindFile(BlanksToWildcards(strName), INTERNET_FLAG_RELOAD); bMore;) {
        bMore = find.FindNextFile();
        if (find.IsDots())
            continue;
        QString strListed = find.GetFileName();
        if (strListed.startsWith(u'/'))
            strListed = strListed.mid(strListed.lastIndexOf(u'/') + 1);
        if (strListed != strName)
            continue;
        entry = *find.GetEntry();
        bFound = 1;
        break;
    }
    if (!bFound && find.Failed() && pError)
        *pError = find.GetErrorText();
    find.Close();
    return bFound;
}

int LookUpFtpPath(CFtpConnection* pConnection, const QString& strPath, FtpListEntry& entry, QString* pError)
{
    if (!pConnection)
        return -1;
    QString strError;
    if (GetFtpListEntry(pConnection, strPath, entry, &strError))
        return 1;
    if (strError.isEmpty())
        return 0;
    // A folder that cannot be listed (a drop folder, a chroot's root): the
    // one path is looked up instead.
    QString strFacts;
    const int nFacts = pConnection->GetPathFacts(strPath, strFacts);
    if (nFacts > 0 && ParseMlstFacts(strFacts, entry))
        return 1;
    // A refusal means "not there" only where the folder itself is
    // described: else it may be a refusal to tell.
    QString strDir;
    QString strName;
    FtpListEntry folder;
    if (nFacts == 0 && SplitRemotePath(strPath, strDir, strName) && pConnection->GetPathFacts(strDir, strFacts) > 0
        && ParseMlstFacts(strFacts, folder) && folder.bDirectory)
        return 0;
    // Without facts, a folder still shows itself by letting the connection
    // in; the connection goes back where it was.
    QString strWasIn;
    if (strPath.startsWith(u'/') && pConnection->GetCurrentDirectory(strWasIn)
        && pConnection->SetCurrentDirectory(strPath)) {
        pConnection->SetCurrentDirectory(strWasIn);
        entry = FtpListEntry();
        entry.strName = strPath.mid(strPath.lastIndexOf(u'/') + 1);
        entry.bDirectory = true;
        return 1;
    }
    if (pError)
        *pError = strError;
    return -1;
}

int GetFtpFileSize(CFtpConnection* pConnection, const QString& strPath, int64_t& nSize, QString* pError)
{
    FtpListEntry entry;
    if (!GetFtpListEntry(pConnection, strPath, entry, pError) || entry.bDirectory)
        return 0;
    nSize = entry.nLength;
    return 1;
}

int GetFtpFileSizeByList(CFtpConnection* pConnection, const QString& strPath, int64_t& nSize)
{
    nSize = 0;
    QString strDir;
    QString strName;
    const bool bHasDir = SplitRemotePath(strPath, strDir, strName);
    // The reply holds the name as listed: its own bytes.
    const QByteArray key = RemotePathBytes(strName) + '\n';
    if (!pConnection || strName.isEmpty() || key.size() > 1050)
        return 0;
    if (bHasDir && !pConnection->SetCurrentDirectory(strDir))
        return 0;
    CInternetFile* pReply = g_poolRemote.AddObject(pConnection->Command(QStringLiteral("LIST")));
    if (!pReply)
        return 0;
    CListReplySizeReader reader(key);
    bool bFailed = false;
    int64_t nTotal = 0;
    for (;;) {
        qsizetype nRoom = 0;
        char* pRoom = reader.Room(nRoom);
        const int64_t nRead = pReply->Read(pRoom, static_cast<size_t>(nRoom));
        if (nRead < 0) {
            bFailed = true;
            break;
        }
        reader.Commit(static_cast<qsizetype>(nRead));
        nTotal += nRead;
        // A listing that never ends must not hold the caller for ever.
        if (nTotal > REMOTE_LIST_MAX_BYTES) {
            bFailed = true;
            break;
        }
        if (nRead == 0)
            break;
    }
    reader.Finish();
    pReply->Close();
    g_poolRemote.DeleteObject(pReply);
    if (bFailed || reader.GetSize() <= FTP_LARGE_FILE_SIZE)
        return 0;
    nSize = reader.GetSize();
    return 1;
}

int CRemoteListing::CompareRows(intptr_t data1, intptr_t data2, intptr_t param)
{
    const auto* pList = reinterpret_cast<const CListSort*>(param);
    if (!pList)
        return 0;
    return CompareFileRows(*pList, static_cast<int>(data1), static_cast<int>(data2), g_mapRemoteItems,
                           REMOTE_KIND_DIRECTORY);
}

void CRemoteListing::SortRows(CListSort& list)
{
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemData(row, row);
    list.SortItems(&CRemoteListing::CompareRows, reinterpret_cast<intptr_t>(&list));
}

void CRemoteListing::StartRows()
{
    SetDirectoryText(m_strCurrentDir);
    if (m_bSaveMode) {
        g_strLastSaveSite = SiteName();
        g_strLastSaveDir = m_strCurrentDir;
    }
    m_listFiles.DeleteAllItems();
    g_mapRemoteItems.clear();
    AddRow(kDotDot, REMOTE_IMAGE_DIRECTORY, QString(), QString());
    g_mapRemoteItems.insert(kDot, REMOTE_KIND_DIRECTORY);
    g_mapRemoteItems.insert(kDotDot, REMOTE_KIND_DIRECTORY);
}

void CRemoteListing::AddRow(const QString& strName, int nImage, const QString& strDate, const QString& strSize)
{
    const int row = m_listFiles.InsertItem(m_listFiles.GetItemCount(), strName, nImage);
    m_listFiles.SetItemText(row, 1, strDate);
    m_listFiles.SetItemText(row, 2, strSize);
    if (strName != kDotDot)
        g_mapRemoteItems.insert(strName, nImage == REMOTE_IMAGE_DIRECTORY ? REMOTE_KIND_DIRECTORY : REMOTE_KIND_FILE);
}

void CRemoteListing::FinishRows()
{
    m_listFiles.m_bAscending = 1;
    m_listFiles.m_nSortColumn = 0;
    m_listFiles.m_bNumeric = 0;
    SortRows(m_listFiles);
    EnableCommands(1);
}

int CRemoteListing::ListFtpDirectory(const QString& strPath)
{
    m_listFiles.DeleteAllItems();
    if (!g_pCurrentSite) {
        ShowNoSite();
        EnableCommands(0);
        return 0;
    }
    QString strPassword = GetSitePassword(g_pCurrentSite);
    if (strPassword.isEmpty())
        return 0;

    QString strReason;
    bool bOk = IsFtpAlive(&g_pFtpConnection) || OpenCurrentSiteFtp(strPassword, strReason);
    CGlobalComponent::WipeText(strPassword);
    if (bOk) {
        // What an earlier save left on the server goes before the user sees
        // it listed, also over a connection made before that save.
        RestoreOldRemoteFiles(g_pFtpConnection);
        // A directory that cannot be entered leaves the previous one.
        g_pFtpConnection->SetCurrentDirectory(strPath);
        QString strDir;
        if (g_pFtpConnection->GetCurrentDirectory(strDir)) {
            m_strCurrentDir = strDir.startsWith(u'.') ? strPath : strDir;
        } else {
            bOk = false;
            strReason = g_pFtpConnection->GetErrorText();
        }
    }
    if (!bOk) {
        ReportFailure(CutFailureText(strReason, kConnectReasonLength));
        EnableCommands(0);
        return 0;
    }

    StartRows();
    CFtpFileFind find(g_pFtpConnection);
    for (int bMore = find.FindFile(QStringLiteral("*"), INTERNET_FLAG_RELOAD); bMore;) {
        bMore = find.FindNextFile();
        if (find.IsDots())
            continue;
        const QString strName = find.GetFileName();
        const bool bDirectory = find.IsDirectory();
        QDateTime time;
        const QString strDate = find.GetLastWriteTime(time) ? LocalTimeText(time.toSecsSinceEpoch()) : QString();
        QString strSize;
        if (!bDirectory) {
            int64_t nSize = find.GetLength();
            if (nSize > FTP_LARGE_FILE_SIZE) {
                int64_t nListed = 0;
                if (GetFtpFileSizeByList(g_pFtpConnection, EntryPath(m_strCurrentDir, strName), nListed))
                    nSize = std::max(nSize, nListed);
            }
            strSize = QString::number(nSize);
        }
        AddRow(strName, bDirectory ? REMOTE_IMAGE_DIRECTORY : REMOTE_IMAGE_FILE, strDate, strSize);
    }
    if (find.Failed()) {
        // The rows read so far stay.
        if (!IsRemoteWaitCancelled())
            ShowMessageBox(CutWhole(find.GetErrorText(), kListFailureLength), MB_OK);
        EnableCommands(0);
    } else {
        find.Close();
        FinishRows();
    }
    if (m_bSaveMode)
        SetNameBoxText(m_strSaveName);
    return 1;
}

int CRemoteListing::ListSftpDirectory(const QString& strPath)
{
    if (!g_pCurrentSite) {
        ShowNoSite();
        EnableCommands(0);
        return 0;
    }
    // A failed connection has shown its message and forgotten the password.
    if (!IsSftpAlive(&g_sftpSession) && !ConnectCurrentSiteSftp()) {
        EnableCommands(0);
        return 0;
    }
    RestoreOldRemoteFiles(&g_sftpSession);
    QByteArray opened = RemotePathBytes(strPath);
    m_strDirHandle = g_sftpSession.OpenDir(opened);
    if (m_strDirHandle.isEmpty()) {
        opened = ".";
        m_strDirHandle = g_sftpSession.OpenDir(opened);
    }
    if (m_strDirHandle.isEmpty()) {
        ReportFailure(g_sftpSession.LastErrorText());
        EnableCommands(0);
        return 0;
    }
    // A session that ended is reported as such; otherwise the reason alone
    // (a stopped wait, nothing), and the open folder is given back.
    const auto failOpenListing = [this] {
        const QString strError = g_sftpSession.LastErrorText();
        if (!g_sftpSession.IsConnected())
            ReportFailure(strError);
        else if (!IsRemoteWaitCancelled())
            ShowMessageBox(CutWhole(strError, kListFailureLength), MB_OK);
        g_sftpSession.CloseHandle(m_strDirHandle);
        m_strDirHandle.clear();
        EnableCommands(0);
        return 0;
    };
    // The folder's whole path: every row is acted on under it, so it is
    // never left empty (the root) for a path longer than a name may be. A
    // server that does not resolve it leaves the path as opened.
    const QByteArray real = g_sftpSession.RealPath(opened);
    if (!real.isEmpty()) {
        m_strCurrentDir = PathFromNative(real);
    } else if (opened != ".") {
        m_strCurrentDir = strPath;
    } else {
        return failOpenListing();
    }

    StartRows();
    CkSFtpDir* pDir = g_sftpSession.ReadDir(m_strDirHandle);
    if (!pDir) {
        // A listing stopped at its bounds leaves the session as it was: the
        // message alone, as for FTP.
        return failOpenListing();
    }
    g_poolRemoteChilkat.AddObject(pDir);
    const int nCount = pDir->GetNumFilesAndDirs();
    for (int i = 0; i < nCount; ++i) {
        CkSFtpFile* pFile = pDir->GetFileObject(i);
        if (!pFile)
            continue;
        g_poolRemoteChilkat.AddObject(pFile);
        const QString strName = DecodeRemoteName(pFile->GetFilename());
        if (strName != kDot && strName != kDotDot) {
            const QString strType = DecodeRemoteName(pFile->GetFileType());
            const bool bDirectory = strType.compare(QLatin1String("directory"), Qt::CaseInsensitive) == 0;
            const bool bLink = strType.compare(QLatin1String("symLink"), Qt::CaseInsensitive) == 0;
            const int64_t nTime = pFile->GetLastModifiedTime();
            AddRow(strName, bDirectory ? REMOTE_IMAGE_DIRECTORY : bLink ? REMOTE_IMAGE_LINK : REMOTE_IMAGE_FILE,
                   nTime ? LocalTimeText(nTime) : QString(),
                   bDirectory ? QString() : QString::number(pFile->GetSize64()));
        }
        g_poolRemoteChilkat.DeleteObject(pFile);
    }
    g_poolRemoteChilkat.DeleteObject(pDir);
    if (!g_sftpSession.CloseHandle(m_strDirHandle)) {
        ReportFailure(g_sftpSession.LastErrorText());
    }
    m_strDirHandle.clear();
    FinishRows();
    if (m_bSaveMode)
        SetNameBoxText(m_strSaveName);
    return 1;
}
