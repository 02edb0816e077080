#pragma once

#include "editor/edit_colors.h"

#include <QDialog>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class CListBoxVL;
class CPropSheetOptions;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// Set once the quick-mode warning of the Edit page has been shown; lives for
// the run of the program.
extern int g_bQuickModeWarned;

// Sees every key a page writes, before it is written (null: none). Test seam.
using OptionsStoreSpy = std::function<void(const QString& strKey, const QString& strValue)>;
void SetOptionsStoreSpyForTests(OptionsStoreSpy spy);

// The range of a whole-number setting the sheet stores; false for a key
// without one. The program installs the start-up settings' ranges; without
// a lookup nothing is checked.
using SettingRangeLookup = std::function<bool(QStringView strKey, int64_t* pnMin, int64_t* pnMax)>;
void SetSettingRangeLookup(SettingRangeLookup lookup);

// Shows the colour dialog from a COLORREF; false when cancelled. Test seam.
using ColorChooser = std::function<bool(uint32_t crInitial, uint32_t& crChosen)>;
void SetColorChooserForTests(ColorChooser chooser);

// One page of the options sheet. Its controls are made and loaded when the
// page is first shown; only a page shown at least once writes its keys.
class CPropPageOptions : public QWidget {
public:
    explicit CPropPageOptions(const char* pszTitle);

    // The English tab title.
    const char* GetEnglishTitle() const { return m_pszTitle; }
    // The title the tab shows (TranslatePageTitles fills it).
    QString m_strTitle;

    // Makes and loads the controls once; the modified mark ends cleared.
    void Initialise();
    bool IsInitialised() const { return m_bInitialised; }
    // Leaving the page: null when it may be left, else the box to correct
    // (its message has been shown).
    virtual QWidget* OnKillActive() { return nullptr; }
    // The first enabled number box whose text is no number of its key's
    // range, after "Enter a number between %1 and %2."; null when all are
    // in range. Runs before OnKillActive whenever the page is left or
    // applied.
    QWidget* CheckRanges();
    // Writes the page's keys in their order.
    virtual void OnApply() = 0;

    void SetModified(bool bModified = true);
    bool IsModified() const { return m_bModified; }

protected:
    virtual void OnInitDialog() = 0;
    // One store call per key. A number out of its key's range is not
    // stored (an enabled box has been checked before; a disabled one cannot
    // be corrected, so its key keeps what it holds).
    static void WriteSetting(const char* pszKey, const QString& strValue);
    // The box holds the number stored under the key: CheckRanges checks it.
    void CheckRangeOf(QLineEdit* pBox, const char* pszKey);
    static void WriteFlag(const char* pszKey, const QCheckBox* pBox);
    // Controls named after their ids; texts are translated.
    QLabel* NewLabel(int nID, const char* pszText);
    QCheckBox* NewCheckBox(int nID, const char* pszText);
    QPushButton* NewButton(int nID, const char* pszText);
    QRadioButton* NewRadioButton(int nID, const char* pszText);
    // A box that takes digits only, at most nMaxLength of them (0: any).
    QLineEdit* NewNumberBox(int nID, int nMaxLength);
    // Checked when the stored text is "Y" (bUnlessN: unless it is "N").
    static void LoadFlag(QCheckBox* pBox, const char* pszKey, bool bUnlessN = false);
    // Changes of the control mark the page modified.
    void MarkOnChange(QCheckBox* pBox);
    void MarkOnChange(QLineEdit* pBox);
    void MarkOnChange(QComboBox* pList);

private:
    const char* m_pszTitle;
    bool m_bInitialised = false;
    bool m_bModified = false;
    // Set while the page loads: changes then mark nothing.
    bool m_bLoading = false;
    std::vector<std::pair<QLineEdit*, const char*>> m_rangedBoxes;
    friend class CPropSheetOptions;
    CPropSheetOptions* m_pSheet = nullptr;
};

// Edit page.
class CPropPageEditor : public CPropPageOptions {
public:
    CPropPageEditor();
    void OnApply() override;
    void OnAutoIndentClicked();
    void OnSpacesForIndentClicked();
    // bWarn 0 while the page loads: the warning is held back.
    void OnQuickModeClicked(int bWarn = 1);
    void OnBlockSizeChanged();
    void OnSetNewFileEncoding();
    uint32_t GetNewFileFormat() const { return m_nNewFileFormat; }

protected:
    void OnInitDialog() override;

private:
    void SelectBlockSize();
    void ShowQuickModeWarning();

    // NEW_FILE_ENCODING while the page is open; chosen once the user took
    // one in the encoding dialog (only then is it stored).
    uint32_t m_nNewFileFormat = 0;
    bool m_bNewFileFormatChosen = false;
    QLineEdit* m_pTabSize = nullptr;
    QLineEdit* m_pIndentSize = nullptr;
    QCheckBox* m_pSpacesForTab = nullptr;
    QCheckBox* m_pAutoIndent = nullptr;
    QCheckBox* m_pSpacesForIndent = nullptr;
    QCheckBox* m_pCreateNewFile = nullptr;
    QCheckBox* m_pShowLineNumbers = nullptr;
    QCheckBox* m_pWordWrap = nullptr;
    QCheckBox* m_pQuickMode = nullptr;
    QCheckBox* m_pReplaceInQuickMode = nullptr;
    QLabel* m_pBlockSizeLabel = nullptr;
    QComboBox* m_pBlockSize = nullptr;
};

// HEX Mode page.
class CPropPageHexMode : public CPropPageOptions {
public:
    CPropPageHexMode();
    void OnApply() override;

protected:
    void OnInitDialog() override;

private:
    QLineEdit* m_pBytesPerLine = nullptr;
    QCheckBox* m_pLineNumInHex = nullptr;
};

// Others page.
class CPropPageOthers : public CPropPageOptions {
public:
    CPropPageOthers();
    void OnApply() override;

protected:
    void OnInitDialog() override;

private:
    QCheckBox* m_pShowHidden = nullptr;
    QLineEdit* m_pSftpTimeOut = nullptr;
};

// Color page: a working copy of the 39 colours, handed back to the sheet's
// caller with the applied flag.
class CPropPageColor : public CPropPageOptions {
public:
    CPropPageColor();
    void OnApply() override;
    void OnSelChange();
    void OnChangeColor();
    void OnUseDefaultColors();

    uint32_t m_crColors[COLOR_COUNT];
    // 1 once OnApply has run.
    int m_bApplied = 0;

protected:
    void OnInitDialog() override;

private:
    void PaintSwatch();

    CListBoxVL* m_pList = nullptr;
    QFrame* m_pSwatch = nullptr;
};

// Backup page.
class CPropPageBackup : public CPropPageOptions {
public:
    CPropPageBackup();
    QWidget* OnKillActive() override;
    void OnApply() override;
    void OnBackupToDirClicked();

protected:
    void OnInitDialog() override;

private:
    // The folder box's text as the page last read it.
    QString m_strBackupDir;
    QRadioButton* m_pNoBackup = nullptr;
    QRadioButton* m_pAddBak = nullptr;
    QRadioButton* m_pToDir = nullptr;
    QLineEdit* m_pFolder = nullptr;
};

// Print page.
class CPropPagePrint : public CPropPageOptions {
public:
    CPropPagePrint();
    QWidget* OnKillActive() override;
    void OnApply() override;
    void OnPrintHeaderClicked();
    void OnPrintFooterClicked();

protected:
    void OnInitDialog() override;

private:
    // Left, top, right and bottom in inches, as last read from the boxes.
    double m_dMargins[4] = {0, 0, 0, 0};
    QLineEdit* m_apMargins[4] = {};
    QCheckBox* m_pHeader = nullptr;
    QCheckBox* m_pFooter = nullptr;
    // Left top, right top, left bottom, right bottom.
    QComboBox* m_apSlots[4] = {};
};

// Compare page.
class CPropPageCompare : public CPropPageOptions {
public:
    CPropPageCompare();
    void OnApply() override;

protected:
    void OnInitDialog() override;

private:
    QLineEdit* m_pPrefetch = nullptr;
    QCheckBox* m_pCompareMd5 = nullptr;
};

// Code Collapse page.
class CPropPageCodeCollapse : public CPropPageOptions {
public:
    CPropPageCodeCollapse();
    void OnApply() override;

protected:
    void OnInitDialog() override;

private:
    QLineEdit* m_pMaxSize = nullptr;
};

// The tabs, in their order.
enum : int {
    OPTIONS_TAB_EDIT = 0,
    OPTIONS_TAB_HEX_MODE,
    OPTIONS_TAB_COLOR,
    OPTIONS_TAB_BACKUP,
    OPTIONS_TAB_PRINT,
    OPTIONS_TAB_COMPARE,
    OPTIONS_TAB_CODE_COLLAPSE,
    OPTIONS_TAB_OTHERS,
    OPTIONS_TAB_COUNT,
};

// The modal options sheet: eight pages over the settings store, OK, Cancel
// and Apply. OK and Apply write the pages shown so far.
class CPropSheetOptions : public QDialog {
public:
    CPropSheetOptions(const QString& strCaption, QWidget* pParent = nullptr, int nFirstPage = 0);
    ~CPropSheetOptions() override;

    // Each tab's title, translated. Call once before the sheet is shown.
    void TranslatePageTitles();
    // The sheet opens on the Print page.
    void SetOpenOnPrintPage() { m_bOpenOnPrintPage = 1; }
    // IDOK after OK, IDCANCEL otherwise.
    int DoModal();
    // Makes the tabs and shows the first page (DoModal calls it; tests too).
    void OnInitDialog();

    // OK and Apply: false while the active page refuses to be left.
    bool OnOK();
    bool OnApplyNow();

    CPropPageOptions* GetPage(int nTab) const;
    QTabWidget* GetTabWidget() const { return m_pTabs; }
    QPushButton* GetApplyButton() const { return m_pApply; }

    // The hand-back: the Color page's working colours and its applied flag.
    const uint32_t* GetColors() const { return m_pageColor.m_crColors; }
    int IsColorApplied() const { return m_pageColor.m_bApplied; }

    // A page's modified mark changed: Apply follows the marks.
    void OnPageModified();

    // Runs after Apply has written the pages, while the sheet stays open, so
    // that what Apply stored is in force at once.
    std::function<void()> m_onApplied;

    void accept() override;

private:
    void OnCurrentChanged(int nTab);
    // The page's checks when it is left or applied: its ranges, then its
    // own; the box to correct, or null.
    static QWidget* KillActive(CPropPageOptions* pPage);
    bool ApplyPages();

    // Declaration order of the pages; the tabs add them in another order.
    CPropPageColor m_pageColor;
    CPropPageEditor m_pageEditor;
    CPropPageHexMode m_pageHexMode;
    CPropPageBackup m_pageBackup;
    CPropPagePrint m_pagePrint;
    CPropPageCompare m_pageCompare;
    CPropPageCodeCollapse m_pageCodeCollapse;
    CPropPageOthers m_pageOthers;
    int m_bOpenOnPrintPage = 0;
    int m_nFirstPage = 0;
    bool m_bInitialised = false;
    int m_nCurrent = -1;
    QTabWidget* m_pTabs = nullptr;
    QPushButton* m_pApply = nullptr;
};
