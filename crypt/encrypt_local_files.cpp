#include "crypt/encrypt_local_files.h"

#include "core/batch_job.h"
#include "core/global_component.h"
#include "crypt/aes_encrypt.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/native_path.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Tr(const char* pszText)
{
    return CGlobalComponent::TranslateText(QString::fromUtf8(pszText));
}

// Set once the user stopped the run: the rest of the walk only lists the
// files it does not do.
thread_local bool t_bStopped = false;
thread_local int t_nNotDone = 0;

void AddNotDone(const QString& strPath, PARAM_FTP& job)
{
    ++t_nNotDone;
    job.AddResult(0, QString::fromLatin1(BATCH_RESULT_SKIPPED), strPath, QString(),
                  Tr("Not done: the run was stopped."));
}

// One file: the status line, the conversion and its row. The stop question
// on screen is waited for first; after a Yes the file is only listed.
void ConvertFile(const QString& strPath, PARAM_FTP& job)
{
    if (!t_bStopped && job.WaitForStopAnswer(1))
        t_bStopped = true;
    if (t_bStopped) {
        AddNotDone(strPath, job);
        return;
    }
    const bool bEncrypt = job.m_bEncrypt != 0;
    job.SetStatusText(CvFormat(Tr(bEncrypt ? "Encrypting %s" : "Decrypting %s"), {strPath}));
    QString strError;
    int nResult = 0;
    if (bEncrypt) {
        nResult = CAESEncrypt::EncryptFile(strPath, strPath, job.m_strPassword, strError, 1, 0);
    } else {
        // A wrong password would cut each file's last block for good.
        nResult = CAESEncrypt::DecryptFile(strPath, strPath, job.m_strPassword, strError, 1, 0, 1);
    }
    const bool bSuccess = nResult == 1;
    // Stopped inside the file: the conversion left it as it was.
    if (!bSuccess && job.ShouldStop(1)) {
        t_bStopped = true;
        AddNotDone(strPath, job);
        return;
    }
    job.AddResult(bSuccess ? 1 : 0,
                  QString::fromLatin1(bSuccess ? BATCH_RESULT_SUCCESS : BATCH_RESULT_FAILURE),
                  strPath, QString(), strError);
}

// A folder that cannot be listed is a failure of that folder, not an empty
// one: its row names it with the system's reason.
void AddFolderFailure(const QString& strFolder, int nError, PARAM_FTP& job)
{
    errno = nError;
    QString strError;
    GetLastErrorText(strError);
    job.AddResult(0, QString::fromLatin1(BATCH_RESULT_FAILURE), strFolder, QString(), strError);
}

// Walks the open folder fd (taken over) whose path is strFolder. Names keep
// their bytes (platform/native_path.h), so each file is converted under the
// name the folder gave.
int WalkFolder(int fd, const QString& strFolder, PARAM_FTP& job)
{
    DIR* pDir = ::fdopendir(fd);
    if (!pDir) {
        AddFolderFailure(strFolder, errno, job);
        ::close(fd);
        return 0;
    }
    const QString strPrefix = strFolder.endsWith(u'/') ? strFolder : strFolder + u'/';
    for (;;) {
        errno = 0;
        const dirent* pEntry = ::readdir(pDir);
        if (!pEntry) {
            if (errno)
                AddFolderFailure(strFolder, errno, job);
            break;
        }
        const char* pszName = pEntry->d_name;
        if (std::strcmp(pszName, ".") == 0 || std::strcmp(pszName, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(fd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString strPath = strPrefix + PathFromNative(pszName);
        if (S_ISDIR(st.st_mode)) {
            if (!t_bStopped)
                job.SetStatusText(
                    CvFormat(Tr("Encrypting/Decrypting: %s"), {strPath + QStringLiteral("/*.*")}));
            // Opened by name below this folder, never through a link that
            // replaced the folder meanwhile.
            const int sub = ::openat(fd, pszName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // One gone or no longer a folder (a link put in its place) is
            // passed over as any link is.
            if (sub >= 0)
                WalkFolder(sub, strPath, job);
            else if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR)
                AddFolderFailure(strPath, errno, job);
            continue;
        }
        // A converted link would become a regular file; pipes and devices
        // hold nothing to convert and could block.
        if (!S_ISREG(st.st_mode))
            continue;
        ConvertFile(strPath, job);
    }
    ::closedir(pDir);
    return 1;
}

} // namespace

bool IsChosenFolderSkipped(const QString& strPath)
{
    // "\" and ":" are characters of a name here.
    return strPath.isEmpty() || strPath.left(strPath.size() - 1).indexOf(u'/') < 0;
}

int EncryptFilesInDirectory(const QString& strFolder, PARAM_FTP* pJob)
{
    // The chosen folder itself may be a link the user picked.
    const int fd = ::open(PathToNative(strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            AddFolderFailure(strFolder, errno, *pJob);
        return 0;
    }
    return WalkFolder(fd, strFolder, *pJob);
}

int EncryptLocalFilesThreadProc(PARAM_FTP* pJob)
{
    PARAM_FTP& job = *pJob;
    t_bStopped = false;
    t_nNotDone = 0;
    const bool bEncrypt = job.m_bEncrypt != 0;
    // Refused before any file is touched: every file would get the key of
    // another password.
    if (!CAESEncrypt::IsPasswordUsable(job.m_strPassword)) {
        job.AddResult(0, QString::fromLatin1(BATCH_RESULT_FAILURE), QString(), QString(),
                      CAESEncrypt::UnusablePasswordText());
        job.Finish(CAESEncrypt::UnusablePasswordText(), 1);
        return 0;
    }
    // The conversion of a large file waits at this gate too.
    ScopedThreadStopGate gate(&job.m_stopGate);
    for (const QString& strItem : std::as_const(job.m_arrNames)) {
        struct stat st;
        if (::stat(PathToNative(strItem).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (IsChosenFolderSkipped(strItem))
                continue;
            EncryptFilesInDirectory(strItem, pJob);
        } else {
            // A file, or an item that is gone: the conversion gives its row.
            ConvertFile(strItem, job);
        }
    }
    if (t_bStopped)
        job.Finish(CvFormat(Tr(bEncrypt ? "Encrypting stopped: %d files not done."
                                        : "Decrypting stopped: %d files not done."),
                            {t_nNotDone}),
                   1);
    else
        job.Finish(Tr(bEncrypt ? "Finish encrypting files." : "Finish decrypting files."), 1);
    return 0;
}
