#pragma once

#include "platform/ck_sftp.h"

// Reports SFTP transfer progress to whichever progress target is registered
// (the waiting-progress dialog of a single download or upload, else the
// batch-status dialog of a job) and aborts when the user cancelled. Runs on
// the thread of the transfer.
class CCVSFTPProgress : public CkSFtpProgress {
public:
    // abort is set when the global cancel flag is.
    void AbortCheck(bool& abort) override;
    // A ready waiting-progress dialog gets percent x its total / 100 (64-bit),
    // else the batch-status dialog the percentage; then as AbortCheck.
    void PercentDone(int percentDone, bool& abort) override;
};
