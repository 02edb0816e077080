#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// Control ids of the change-encoding dialog (its widgets carry them as
// object names).
constexpr int IDC_CHANGE_ENCODING = 1074;
constexpr int IDC_CHANGE_BOM = 1073;
constexpr int IDC_CHANGE_LINE_END = 1086;
constexpr int IDC_CHANGE_ALL_FILES = 1087;
constexpr int IDC_RELABEL_ONLY = 1088;

// Chooses an encoding, a byte-order-mark choice and a line end, plus "all
// the open files" and relabel only. The choice lives in the globals of
// editor/encoding_change.h, so that it outlives the dialog and serves every
// document of a series; Cancel leaves them as they were.
class CDlgChangeFileFormat : public QDialog {
    Q_OBJECT
public:
    explicit CDlgChangeFileFormat(QWidget* pParent = nullptr);

    // Hides "Change &all the open files"; call before DoModal.
    void HideChangeAllFiles() { m_bHideChangeAll = 1; }
    // IDOK or IDCANCEL.
    int DoModal();

    // Only the three format fields of the word are read.
    static void SetFormat(uint32_t nFormat);
    static uint32_t GetFormat();
    static int IsChangeAllFiles();
    static int IsRelabelOnly();

    // Builds the controls from the globals (DoModal calls it; tests too).
    void OnInitDialog();
    void OnSelChangeEncoding();
    void OnRelabelOnly();
    void OnOK();

private:
    void FillEncodings(bool bAll);
    void UpdateOkButton();

    int m_bHideChangeAll = 0;
    bool m_bInitialised = false;
    QComboBox* m_pEncoding = nullptr;
    QComboBox* m_pBom = nullptr;
    QComboBox* m_pLineEnd = nullptr;
    QCheckBox* m_pChangeAll = nullptr;
    QCheckBox* m_pRelabel = nullptr;
    QLabel* m_pRelabelText = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
