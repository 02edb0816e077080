#pragma once

#include <QString>

#include <vector>

// The recent-file list of the File menu: the 16 most recently opened paths,
// newest first, kept in the profile under "Recent File List" as "File1" to
// "File16" (1 the newest). An empty entry ends the list.
class CVLRecentFileList {
public:
    static constexpr int MAX_ENTRIES = 16;
    // The menu commands of the entries, from the first.
    static constexpr int FIRST_COMMAND_ID = 57616;
    static constexpr int LAST_COMMAND_ID = FIRST_COMMAND_ID + MAX_ENTRIES - 1;

    explicit CVLRecentFileList(int nSize = MAX_ENTRIES);

    int GetSize() const { return int(m_arrNames.size()); }
    const QString& operator[](int nIndex) const { return m_arrNames[size_t(nIndex)]; }

    // Puts the path at the top; an equal entry (exact text) among the first
    // size - 1 moves up, otherwise the last entry drops out. An untitled
    // name is never added.
    void Add(const QString& strPath);
    // Removes the entry; those below move up.
    void Remove(int nIndex);
    // False for an empty entry; else the entry's full path, unchanged.
    bool GetDisplayName(QString& strName, int nIndex) const;

    // The menu items of the non-empty entries, from the top: "&" and the
    // number (index + 1) modulo 10, a blank and the path as shown (a byte
    // that is not UTF-8 as U+FFFD) with every "&" doubled; ids from
    // FIRST_COMMAND_ID.
    struct MenuItem {
        int nID;
        QString strText;
    };
    std::vector<MenuItem> MenuItems() const;

    // A path that is not UTF-8 is stored as its bytes and read back exact.
    void ReadList();
    // Deletes the section and writes the non-empty entries again.
    void WriteList() const;

private:
    std::vector<QString> m_arrNames;
};
