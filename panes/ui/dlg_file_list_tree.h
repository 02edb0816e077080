#pragma once

#include "panes/file_tree_pane.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

#include <functional>

class CTreeCtrlVL;
class QMenu;
class QTreeWidgetItem;

// The docked tree of the open documents: one root per folder that holds an
// open document ("New File" for documents without one), one child per
// document, "*" after a changed one. Choosing a node activates its
// document; the context menu closes, compares, copies and bookmarks the
// marked documents. The tree is control "1045".
class CDlgFileListTree : public QDialog, public CFileTreePane {
    Q_OBJECT
public:
    // Commands of the context menu.
    enum : int {
        ID_CLOSE_SELECTED = 32848,
        ID_CLOSE_UNSELECTED = 32849,
        ID_CLOSE_ALL = 32779,
        ID_SAVE_AS_OLD_STRUCTURE = 32927,
        ID_COMPARE_SELECTED = 32797,
        ID_COPY_FILE_NAME = 32947,
        ID_COPY_FILE_PATH = 32898,
    };
    // Images of the nodes, indexes into the second strip of the application's
    // image list.
    enum : int { IMAGE_PAGE = 2, IMAGE_FOLDER_COLLAPSED = 3, IMAGE_FOLDER = 4, IMAGE_LOCKED_PAGE = 9 };
    // Data roles of a node: its image, and a file node's path.
    static constexpr int IMAGE_ROLE = Qt::UserRole + 2;
    static constexpr int PATH_ROLE = Qt::UserRole + 3;
    static constexpr int MODIFIED_ROLE = Qt::UserRole + 4;

    explicit CDlgFileListTree(QWidget* pParent = nullptr);
    ~CDlgFileListTree() override;

    // CFileTreePane
    int AddFile(const QString& strPath) override;
    int RemoveFile(const QString& strPath) override;
    int SelectFile(const QString& strPath, int nFlags) override;
    int UpdateFileIcon(const QString& strPath) override;
    void SetColors(uint32_t crBackground, uint32_t crText) override;

    CTreeCtrlVL* GetTree() const { return m_pTree; }
    QTreeWidgetItem* GetCurrentNode() const { return m_pCurrent; }

    // The folder and file texts a path's nodes carry.
    static void SplitPath(const QString& strPath, QString& strDir, QString& strFile);
    // What Copy File Name takes of a path.
    static QString FileNameOfPath(const QString& strPath);

    // The visible file nodes' paths, marked or unmarked, in tree order; the
    // marked ones' file names; how many are marked (counting stops at
    // nLimit when given).
    QStringList MarkedPaths() const;
    QStringList UnmarkedPaths() const;
    QStringList MarkedFileNames() const;
    int MarkedFileCount(int nLimit = -1) const;

    // The context menu at a screen point (the right-click marking done),
    // with its items' texts and enabling; its actions run the commands.
    QMenu* CreateContextMenu(const QPoint& ptScreen);
    void OnContextMenu(const QPoint& ptScreen);
    void OnCommand(int nID);
    // Replaces showing the menu (tests choose an item or none).
    using MenuRunner = std::function<void(QMenu*)>;
    static void SetMenuRunnerForTests(MenuRunner runner);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void reject() override {}
    void accept() override {}

private:
    QTreeWidgetItem* FindNode(const QString& strPath, QTreeWidgetItem** ppDir = nullptr) const;
    void SelectNode(QTreeWidgetItem* pNode);
    void OnCaretChanged(QTreeWidgetItem* pNew);
    void OnOK();
    void SetImage(QTreeWidgetItem* pNode, int nImage);
    void ShowText(QTreeWidgetItem* pNode);
    void CollectFiles(const std::function<void(QTreeWidgetItem*, bool bMarked)>& fn) const;
    QString GroupText() const;
    void CopyToClipboard(const QStringList& entries);

    CTreeCtrlVL* m_pTree = nullptr;
    QTreeWidgetItem* m_pCurrent = nullptr;
    uint32_t m_crBackground = 0xFFFFFF;
    uint32_t m_crText = 0;
    // Roots by folder text, files by folder text, NUL and file name.
    QHash<QString, QTreeWidgetItem*> m_dirs;
    QHash<QString, QTreeWidgetItem*> m_files;
    int m_nQuiet = 0;
};
