#pragma once

#include <QString>

struct PARAM_FTP;

// The worker of Encrypt/Decrypt Local Files: converts the job's chosen files,
// and every regular file below its chosen folders, in place with
// CAESEncrypt::EncryptFile (m_bEncrypt 1) or DecryptFile (0) under the job's
// password, one result row per file. It reports through the job record and
// g_pTransferStatus only, so it runs without a window.
//
// Below a chosen folder only real folders are entered and only regular
// files are converted: symbolic links (to folders or files), FIFOs, sockets
// and devices are passed over without a row. A chosen item itself is taken
// as the user named it (a chosen link to a folder is walked, one to a file
// converted as the conversion allows).
//
// Decryption refuses a file whose last block does not decrypt to the zero
// fill this program writes (CAESEncrypt::FillMatches): the password is
// probably wrong, and the file is left as it is with a "Failure" row.
//
// A password the key rule cannot hold (CAESEncrypt::IsPasswordUsable) is
// refused before any file is touched: one "Failure" row and the closing
// status say so.
//
// While the dialog asks its stop question, the job waits at its next file,
// or piece of the file in hand (the job's m_stopGate). Stop (the job's
// m_bStop, or the global cancel flag) leaves the file in hand as it was and
// turns the rest of the walk into a list: each file not done gets a
// "Skipped" row "Not done: the run was stopped.", and the closing status
// counts them ("Encrypting stopped: %d files not done.").

// Every chosen item in order, then the finish: "Finish encrypting files." or
// "Finish decrypting files.", SetFinished and 100 %. Returns 0.
int EncryptLocalFilesThreadProc(PARAM_FTP* pJob);

// Converts the files of a folder and walks its subfolders depth first, in
// the order the folder lists them. 0 when the folder cannot be listed (no
// row), else 1.
int EncryptFilesInDirectory(const QString& strFolder, PARAM_FTP* pJob);

// Whether a chosen folder is passed over: its path holds no "/" before its
// last character ("/" itself, a bare name).
bool IsChosenFolderSkipped(const QString& strPath);
