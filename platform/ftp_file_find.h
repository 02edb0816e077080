#pragma once

// A search of an FTP connection's current directory: the directory is
// listed with LIST (never from a cache) and the names are matched here
// against "*" and "?", since servers glob differently or not at all.

#include "platform/cobject.h"
#include "platform/ftp_connection.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

// One entry of a LIST reply.
struct FtpListEntry {
    QString strName;  // as sent ("../x" too); a link's name without " -> target"
    bool bDirectory = false;
    bool bLink = false;  // never a directory, whatever it points to
    bool bSpecial = false;  // a device, pipe or socket (Unix line "b", "c", "p", "s"; MLST "OS." types)
    int64_t nLength = 0;  // a size beyond the signed 64-bit range saturates
    QDateTime lastWrite;  // UTC, to the minute; invalid when the line has none
    int nMode = -1;  // the permission bits of a Unix line ("rwx" with s, t); -1 when none
    QString strLinkTarget;  // what a Unix line shows after " -> "
};

// Parses one LIST line (without its line end) in the Unix ("ls -l") or DOS
// format; false for anything else ("total 12", blank lines). Unix dates
// without a year fall in the year before nowUtc's date (plus a day). Times
// are taken as UTC, as most servers send them.
bool ParseFtpListLine(const QByteArray& line, const QDateTime& nowUtc, FtpListEntry& entry);

// Reads the fact line of an MLST reply ("type=file;size=3;modify=...;
// unix.mode=0600; /dir/name"): the name is the path's last component, a
// time is UTC, the mode -1 without "unix.mode". False without a type.
bool ParseMlstFacts(const QString& strFacts, FtpListEntry& entry);

// Whether the name matches the pattern: "*" any run of characters, "?" one
// character, anything else itself (letter case counts).
bool MatchFtpPattern(const QString& strPattern, const QString& strName);

class CFtpFileFind : public CObject {
public:
    explicit CFtpFileFind(CFtpConnection* pConnection, uintptr_t dwContext = 1);
    ~CFtpFileFind() override;
    CFtpFileFind(const CFtpFileFind&) = delete;
    CFtpFileFind& operator=(const CFtpFileFind&) = delete;

    // Lists the current directory and keeps the entries whose names match
    // (an empty pattern is "*"). 1 when at least one matched. 0 when none
    // did, or when the listing failed before any did. A listing that fails
    // after some matches still gives 1 with the entries read so far:
    // Failed() says so after the loop. The listing is bounded
    // (remote_list_limits.h): a longer one stops with its message in
    // GetErrorText and the entries read so far.
    int FindFile(const QString& strName = QStringLiteral("*"), unsigned dwFlags = INTERNET_FLAG_RELOAD);
    // Moves to the next entry (the first after FindFile); 0 when the entry
    // moved to is the last one, which is still valid.
    int FindNextFile();
    void Close();

    QString GetFileName() const;
    int IsDirectory() const;
    int IsDots() const;
    int IsLink() const;
    int64_t GetLength() const;
    // 0 when the listing gave no time for the entry.
    int GetLastWriteTime(QDateTime& time) const;
    // The whole current entry; null before the first FindNextFile.
    const FtpListEntry* GetEntry() const { return Current(); }

    int Failed() const { return m_bFailed ? 1 : 0; }
    QString GetErrorText() const { return m_strError; }

private:
    const FtpListEntry* Current() const;

    CFtpConnection* m_pConnection;
    std::vector<FtpListEntry> m_entries;
    size_t m_nNext = 0;
    bool m_bFailed = false;
    QString m_strError;
};
