#pragma once

#include "compare/dir_compare.h"

#include <QDialog>
#include <QString>

#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

// The modeless Compare Directories window: two folders, a compare on a
// worker (PARAM_DIR_COMPARE), the rows as they arrive, a filter, an export
// and the compare of one pair. Each window has its own job, rows, timer and
// progress. Cancel and the close box hide it; it goes only when deleted
// (the main frame deletes its windows when it goes), and then stops and
// waits for its worker before its rows are freed.
class CDlgDirCompare : public QDialog {
public:
    explicit CDlgDirCompare(QWidget* pParent = nullptr);
    ~CDlgDirCompare() override;

    // Shows a percentage; values outside 0 to 100 are ignored.
    void SetProgress(int nPercent);
    // Places the controls for a client area of cx by cy pixels.
    void LayoutControls(int cx, int cy);

    // The handlers.
    void OnBrowseFirst();
    void OnBrowseSecond();
    void OnCompare();
    void OnStop();
    void OnCompareFiles();
    void OnExportResult();
    void OnFilterChange(int nIndex);
    void OnResultItemChanged();
    void OnTimer();

    // The job record (tests put their read hooks there before Compare).
    PARAM_DIR_COMPARE& GetJob() { return m_job; }
    // Whether a worker is running (between Compare and the timer's end).
    bool IsComparing() const { return m_worker.joinable(); }

    // The window's parts, by control id (1095, 1096, 1084, 1101, 1091, 1025,
    // 1026, 1027, 1028, 1094, 2, 1092, 1093, 1207).
    QWidget* GetControl(int nID) const;
    QTreeWidget* GetResultView() const { return m_pList; }
    QLabel* GetStatusLine() const { return m_pStatus; }
    QProgressBar* GetProgressBar() const { return m_pProgress; }

    // Enter and OK never close the window (Enter presses Export).
    void accept() override {}

protected:
    // The export file's name; false when the user cancels. Tests override.
    virtual bool ChooseExportPath(QString& strPath);
    void resizeEvent(QResizeEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    // The four columns fitted to the result view's width.
    void FitColumns();
    // The result column: its heading, or its words beside their icon.
    int ResultColumnWidth() const;
    // How much narrower the result view is than its columns at the
    // template's widths (or their headings' where wider).
    int ColumnsLack() const;
    void FreeRows();
    // Offers the rows not yet looked at to the view.
    void ShowRows();
    void SetRunning(bool bRunning);
    void BrowseInto(QLineEdit* pEdit);
    // A directory edit's text, or an empty one refused with the message.
    bool ReadDirectory(QLineEdit* pEdit, const char* pszEmptyMessage, QString& strDir);

    QComboBox* m_pFilter = nullptr;
    QTreeWidget* m_pList = nullptr;
    uint32_t m_nMask = DIR_CMP_COMPARED;
    size_t m_nLookedAt = 0;
    int m_nShown = 0;
    QTimer* m_pTimer = nullptr;
    PARAM_DIR_COMPARE m_job;
    int m_bInitialized = 0;
    DirCompareRows m_rows;
    QProgressBar* m_pProgress = nullptr;
    std::thread m_worker;

    QLabel* m_pLabel1 = nullptr;
    QLabel* m_pLabel2 = nullptr;
    QLabel* m_pLabelFilter = nullptr;
    QLineEdit* m_pEdit1 = nullptr;
    QLineEdit* m_pEdit2 = nullptr;
    QPushButton* m_pBrowse1 = nullptr;
    QPushButton* m_pBrowse2 = nullptr;
    QCheckBox* m_pSubdirs = nullptr;
    QPushButton* m_pCompare = nullptr;
    QPushButton* m_pStop = nullptr;
    QPushButton* m_pCompareFiles = nullptr;
    QPushButton* m_pExport = nullptr;
    QPushButton* m_pCancel = nullptr;
    QLabel* m_pStatus = nullptr;
    bool m_bFittingColumns = false;
    bool m_bUserColumns = false;
    bool m_bFirstShow = true;
};

// The main frame's "Compare Directories..." command: a new window owned by
// pOwner, shown. The caller keeps it and deletes it.
CDlgDirCompare* OpenDirCompareWindow(QWidget* pOwner);
