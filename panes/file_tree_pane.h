#pragma once

#include <QString>

#include <cstdint>

// What the main frame tells the open-documents tree; the window the file
// tree's factory makes implements it.
class CFileTreePane {
public:
    virtual ~CFileTreePane() = default;

    virtual int AddFile(const QString& strPath) = 0;
    virtual int RemoveFile(const QString& strPath) = 0;
    // Flag 0x8 selects the node, 0x20 adds the modified mark, 0x40 drops it.
    virtual int SelectFile(const QString& strPath, int nFlags) = 0;
    // The node's icon for an encrypted or an ordinary document; 0 when the
    // tree has no node for the path.
    virtual int UpdateFileIcon(const QString& strPath) = 0;
    // Background and text as COLORREF (0x00BBGGRR).
    virtual void SetColors(uint32_t /*crBackground*/, uint32_t /*crText*/) {}
};

// The file group pane's window implements it; the tree and the view refresh
// its list after the manager saved.
class CFileGroupPane {
public:
    virtual ~CFileGroupPane() = default;

    // Fills the list with the committed group names.
    virtual void RefreshGroupList() = 0;
    // Background and text of the list as COLORREF (0x00BBGGRR).
    virtual void SetColors(uint32_t /*crBackground*/, uint32_t /*crText*/) {}
};

// What the main frame tells the recent-files pane; the window its factory
// makes implements it.
class CRecentFilesPane {
public:
    virtual ~CRecentFilesPane() = default;

    // Puts the path at the top of the list.
    virtual int AddFile(const QString& strPath) = 0;
    // Background and text of the list as COLORREF (0x00BBGGRR).
    virtual void SetColors(uint32_t /*crBackground*/, uint32_t /*crText*/) {}
};

// The string window implements it: the main frame refreshes it after the
// string table manager saved, and sets its colours.
class CStringPane {
public:
    virtual ~CStringPane() = default;

    virtual void RefreshStringTable() = 0;
    // Background and text of the string list as COLORREF (0x00BBGGRR).
    virtual void SetColors(uint32_t crBackground, uint32_t crText) = 0;
};
