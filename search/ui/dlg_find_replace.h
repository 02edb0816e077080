#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>

class CDlgOutputWindow;
class CEditBase;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

// What a find and replace panel needs of the frame it belongs to: the main
// frame or a compare frame.
class CFindPanelFrame {
public:
    virtual ~CFindPanelFrame() = default;
    // A synchronous send: the frame's search has finished when it returns.
    virtual int64_t SendFindMessage(uint32_t nMessage, uint64_t wParam) = 0;
    // The active text editor (the compare frame's active side), or null.
    virtual CEditBase* GetActiveTextEditor() = 0;
    // The output window that receives the results for the flag word.
    virtual CDlgOutputWindow* GetResultOutputWindow(int nSearchFlags) = 0;
    // Shows that output window's pane and brings the frame forward.
    virtual void ShowResults(int nSearchFlags) = 0;
    // Starts the find or replace in files job.
    virtual void FindReplaceInFiles(const QString& strDirList, const QString& strFileFilter, int bFind,
                                    int nFlags) = 0;
};

// The modeless find and replace panel in one of four layouts. It records its
// boxes into the histories, sets g_nSearchFlags and hands the action to its
// frame (or the in-files job); it searches nothing itself. Controls carry
// their ids as object names.
class CDlgFindReplace : public QDialog {
public:
    enum {
        IDC_FIND_LABEL = 1133,
        IDC_FIND = 1014,
        IDC_FIND_MORE = 1097,
        IDC_REPLACE_LABEL = 1046,
        IDC_REPLACE = 1015,
        IDC_REPLACE_MORE = 1098,
        IDC_DIR_LABEL = 1050,
        IDC_DIR_LIST = 1232,
        IDC_DIR_BROWSE = 1231,
        IDC_FILTER_LABEL = 1048,
        IDC_FILE_FILTER = 1233,
        IDC_EXCLUDE = 1312,
        IDC_MATCH_CASE = 1017,
        IDC_WHOLE_WORD = 1018,
        IDC_REGULAR_EXPRESSION = 1019,
        IDC_HEX_MODE = 1027,
        IDC_SEARCH_IN = 1047,
        IDC_SELECTION = 1309,
        IDC_CURRENT_FILE = 1021,
        IDC_ALL_OPEN_FILES = 1022,
        IDC_FIND_NEXT = 1023,
        IDC_FIND_PREV = 1024,
        IDC_REPLACE_BUTTON = 1029,
        IDC_FIND_ALL = 1030,
        IDC_REPLACE_ALL = 1026,
        IDC_OPTIONS = 1212,
    };
    // Options menu commands.
    enum {
        ID_OUTPUT_WINDOW_1 = 32912,
        ID_OUTPUT_WINDOW_2 = 32911,
        ID_EXPORT_DATA_ONLY = 33040,
        ID_EXPORT_COUNT_ONLY = 33046,
        ID_UNZIP_AND_DELETE = 33043,
        ID_UNZIP_AND_KEEP = 33044,
        ID_DONT_UNZIP = 33045,
    };

    explicit CDlgFindReplace(CFindPanelFrame* pFrame, QWidget* pParent = nullptr);

    // A compare frame's panel: sends to that frame; no options menu.
    void SetCmpFrame(CFindPanelFrame* pFrame);

    // Applied once, right after creation.
    void LayoutFind();
    void LayoutReplace();
    void LayoutFindInFiles();
    void LayoutReplaceInFiles();

    void SetFindText(const QString& strText);
    // Records the four boxes into the histories (the editor converts).
    void RecordSearchHistory(CEditBase* pEditor);
    // Loads the pattern engine from the boxes; 1.
    int PrepareRegularParser();
    // The scope rules: column mode, g_bSearchInSelection, the step buttons.
    void UpdateScopeControls();
    void FillHistoryCombos();
    int GetOutputFlag() const { return m_nOutputFlag; }

    // The actions (the buttons and Enter).
    void OnFindNext();
    void OnFindPrev();
    void OnReplace();
    void OnReplaceAll();
    void OnFindAll();
    void OnOK();
    // The option boxes, as clicked.
    void OnHexMode();
    void OnRegularExpression();
    void OnBrowseDirectories();
    // Find "...": the pattern builder with "Regular Expression", else the
    // multi-line input; Replace "...": the multi-line input.
    void OnFindMore();
    void OnReplaceMore();
    void OnOptionsMenu();
    // The options menu of this layout, checked by the current state; its
    // actions run OnOptionsCommand.
    QMenu* CreateOptionsMenu(QWidget* pParent);
    void OnOptionsCommand(int nId);

    // The directory box after adding the chosen paths: each one followed by
    // ";" unless the box already lists it.
    static QString AppendDirectoryPaths(const QString& strBox, const QStringList& paths);

    QWidget* Control(int nId) const;
    QComboBox* FindBox() const { return m_pFind; }

    int m_bFindOnly = 0;
    int m_bInFiles = 0;
    int m_bHexMode = 0;
    int m_nOutputFlag = 0;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    enum class Action { FindNext, FindPrev, Replace, ReplaceAll, FindAll };
    void Run(Action action);
    // The option and scope bits of the boxes.
    int OptionBits(bool bScope) const;
    void Error(const QString& strText);
    void SetRowVisible(int nRow, bool bVisible);
    void PlaceOptionsBesideCase();
    void ApplyPreset();
    // Edits the box's text in the multi-line input.
    void EditMultiLine(QComboBox* pBox);

    CFindPanelFrame* m_pFrame = nullptr;
    int m_bCompareFrame = 0;
    QGridLayout* m_pGrid = nullptr;
    QGridLayout* m_pOptionsGrid = nullptr;
    QComboBox* m_pFind = nullptr;
    QComboBox* m_pReplace = nullptr;
    QComboBox* m_pDirList = nullptr;
    QComboBox* m_pFileFilter = nullptr;
    QCheckBox* m_pExclude = nullptr;
    QCheckBox* m_pMatchCase = nullptr;
    QCheckBox* m_pWholeWord = nullptr;
    QCheckBox* m_pRegular = nullptr;
    QCheckBox* m_pHex = nullptr;
    QWidget* m_pSearchIn = nullptr;
    QRadioButton* m_pSelection = nullptr;
    QRadioButton* m_pCurrentFile = nullptr;
    QRadioButton* m_pAllOpen = nullptr;
    QPushButton* m_pFindNext = nullptr;
    QPushButton* m_pFindPrev = nullptr;
    QPushButton* m_pReplaceButton = nullptr;
    QPushButton* m_pFindAll = nullptr;
    QPushButton* m_pReplaceAll = nullptr;
    QPushButton* m_pOptions = nullptr;
};
