#include "remote/remote_job.h"
#include "core/global_component.h"

// The upload and download items are not built yet: each reports its item
// as a failure so that a job still ends with one row per item.

namespace {

int NotBuilt(const QString& strLocal, const QString& strRemote, PARAM_FTP* pJob) {
    if (pJob == nullptr || pJob->m_bStop) return 0;
    pJob->AddResult(0, "Failure", strLocal, strRemote, CGlobalComponent::TranslateText("Not available."));
    return 0;
}

}  // namespace

int FtpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, PARAM_FTP* pJob) {
    return NotBuilt(strLocalPath, strRemoteDir, pJob);
}
int SftpUploadJobFile(const QString& strLocalPath, const QString& strRemoteDir, CkSFtp*, PARAM_FTP* pJob) {
    return NotBuilt(strLocalPath, strRemoteDir, pJob);
}
int FtpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, PARAM_FTP* pJob) {
    return NotBuilt(strLocalPattern, strRemoteDir, pJob);
}
int SftpUploadJobDirectory(const QString& strLocalPattern, const QString& strRemoteDir, CkSFtp*,
                           PARAM_FTP* pJob) {
    return NotBuilt(strLocalPattern, strRemoteDir, pJob);
}
int FtpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob) {
    return NotBuilt(strLocalDir, strRemotePath, pJob);
}
int SftpDownloadJobFile(const QString& strLocalDir, const QString& strRemotePath, CkSFtp*, PARAM_FTP* pJob) {
    return NotBuilt(strLocalDir, strRemotePath, pJob);
}
int FtpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, PARAM_FTP* pJob) {
    return NotBuilt(strLocalDir, strRemotePath, pJob);
}
int SftpDownloadJobDirectory(const QString& strLocalDir, const QString& strRemotePath, CkSFtp*,
                             PARAM_FTP* pJob) {
    return NotBuilt(strLocalDir, strRemotePath, pJob);
}
