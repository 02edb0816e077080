#pragma once

#include "platform/read_buffer.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Result bits of a directory compare row.
constexpr uint32_t DIR_CMP_COMPARED = 1;
constexpr uint32_t DIR_CMP_IDENTICAL = 2;
constexpr uint32_t DIR_CMP_DIFFERENT = 4;
constexpr uint32_t DIR_CMP_FIRST = 8;
constexpr uint32_t DIR_CMP_SECOND = 16;
// A directory that could not be read (its path on its side; nothing below
// it is compared) or a file pair one of whose files could not be opened or
// read; the system's reason in the comment.
constexpr uint32_t DIR_CMP_ERROR = 32;

// One result row: a file pair, a file found on one side only, or a
// directory that could not be read. The paths keep the file system's bytes
// (platform/native_path.h); what is shown passes through DisplayPath.
struct PARAM_RESULT {
    uint32_t nResult = 0;
    QString strFirstPath;   // empty for a file of the second tree only
    QString strSecondPath;  // empty for a file of the first tree only
    QString strComment;     // translated; empty for an identical pair
};

// The rows of one compare, in the order found. A deque, so appending never
// moves the rows the window has already read.
using DirCompareRows = std::deque<PARAM_RESULT>;

// The piece size of the byte compare.
constexpr size_t nDIR_CMP_PIECE = 0x20000;

// One directory compare job, owned by its window. The window sets the roots,
// the subdirectory flag and the rows before the start; the worker writes
// the counts, the status text, the progress and finally the finished flag.
// The rows and the status text are touched only under m_lock.
struct PARAM_DIR_COMPARE {
    PARAM_DIR_COMPARE();
    ~PARAM_DIR_COMPARE();
    PARAM_DIR_COMPARE(const PARAM_DIR_COMPARE&) = delete;
    PARAM_DIR_COMPARE& operator=(const PARAM_DIR_COMPARE&) = delete;

    // Clears the counts, the flags, the status text and the progress (the
    // window's reset before each start).
    void Reset();

    // Compares two files (see the bits above): 1 when compared, with the
    // bits and the comment set; 0 when the walk was stopped meanwhile.
    int CompareTwoFiles(uint32_t& nResult, const QString& strFirst, const QString& strSecond,
                        QString& strComment);

    // The window's read of the rows: under the lock, copies the rows from
    // nFrom on that share a bit with nMask into out (the texts are shared,
    // not copied) and returns the row count, the next nFrom.
    size_t ReadRows(size_t nFrom, uint32_t nMask, std::vector<PARAM_RESULT>& out);

    void SetStatusText(const QString& strText);
    QString GetStatusText();
    // The progress the worker reported last (0 to 100, or above 100 after
    // the last piece), -1 before any.
    int GetProgress() const { return m_nProgress.load(); }

    QString m_strFirstDir;
    QString m_strSecondDir;
    std::atomic<int> m_nIdentical{0};
    std::atomic<int> m_nDifferent{0};
    std::atomic<int> m_nUnreadableDirs{0};   // error rows of directories
    std::atomic<int> m_nUnreadableFiles{0};  // error rows of files
    int m_bIncludeSubdir = 1;
    std::atomic<int> m_bStop{0};
    std::atomic<int> m_bFinished{0};
    QString m_strStatus;
    DirCompareRows* m_pResults = nullptr;
    std::mutex m_lock;
    std::atomic<int> m_nProgress{-1};

    // Called on the worker with each progress value as it is reported (tests
    // and benchmarks); the window reads GetProgress on its timer instead.
    std::function<void(int)> m_fnProgress;
    // The read of one piece (pread's signature); tests put failures in here.
    std::function<ssize_t(int fd, void* buf, size_t count, off_t offset)> m_fnRead;

    // The worker's own: the byte paths are the file system's, the texts
    // what the row and the status show.
    struct Texts;
    int CompareFilePaths(uint32_t& nResult, const QByteArray& path1, const QByteArray& path2,
                         const QString& strFirst, const QString& strSecond, QString& strComment);
    void ReportProgress(int nPercent);
    void AppendRow(PARAM_RESULT&& row);
    const Texts& GetTexts();

private:

    // The translated texts of a run, and the two piece buffers (on a page
    // boundary, for the kernel's fast copy).
    std::unique_ptr<Texts> m_pTexts;
    CReadBuffer m_buffers;
};

// The worker: compares the job's two roots, sets finished and returns 0.
int DirCompareThreadProc(PARAM_DIR_COMPARE* pJob);

// Appends the rows of two directories (either may be empty: every file of
// the other becomes a one-sided row) and, when the job says so, of their
// subdirectories. Returns early once a stop is requested.
void CompareDirectories(const QString& strFirst, const QString& strSecond, PARAM_DIR_COMPARE* pJob);

// A root as the window hands it to the job: one trailing "/" removed, but
// "/" stays the root.
QString TrimDirectoryRoot(const QString& strDir);
