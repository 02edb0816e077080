#pragma once

#include "panes/file_tree_pane.h"

#include <QDialog>

class CListBoxVL;

// The docked list of the documents opened or brought to the front most
// recently in this run, newest first (list "1181"). A double click opens the
// file again or brings its document to the front without the re-open
// question. Nothing is stored: the list starts empty at every start.
class CDlgFileMRU : public QDialog, public CRecentFilesPane {
    Q_OBJECT
public:
    explicit CDlgFileMRU(QWidget* pParent = nullptr);
    ~CDlgFileMRU() override;

    // CRecentFilesPane. Paths that differ only in case share one row, which
    // shows the newer one.
    int AddFile(const QString& strPath) override;
    void SetColors(uint32_t crBackground, uint32_t crText) override;

    // The selected row's file, opened or activated; nothing without a
    // selection.
    void OnOpenFile();
    CListBoxVL* GetList() const { return m_pList; }

    int m_nMaxFiles = 10;

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void reject() override {}
    void accept() override {}

private:
    CListBoxVL* m_pList = nullptr;
};
