#pragma once

#include <QDialog>

class QComboBox;
class QLabel;

// "Expand/Collapse": the levels to expand and to collapse and the class of
// tags they count. Controls carry their ids as object names. Nothing is
// remembered: every opening starts from the defaults (expand 30 to 30,
// collapse 1 to 30, both tag classes).
class CDlgExpandCollapse : public QDialog {
    Q_OBJECT
public:
    explicit CDlgExpandCollapse(QWidget* pParent = nullptr);
    ~CDlgExpandCollapse() override;

    // The file type's tag type; any but 0 (both) disables the class choice.
    void SetTagType(int nTagType) { m_nFileTagType = nTagType; }
    // QDialog::Accepted after OK, QDialog::Rejected otherwise.
    int DoModal();
    void GetLevels(int* pnExpandStart, int* pnExpandEnd, int* pnCollapseStart, int* pnCollapseEnd,
                   int* pnTagType) const;

protected:
    int OnInitDialog();
    void OnOK();

private:
    int m_nFileTagType = 0;
    int m_nExpandStart = 30;
    int m_nExpandEnd = 30;
    int m_nCollapseStart = 1;
    int m_nCollapseEnd = 30;
    int m_nTagType = 0;
    bool m_bInitialised = false;
    QComboBox* m_apLevels[4] = {};
    QComboBox* m_pTagType = nullptr;
    QLabel* m_pTagLabel = nullptr;
};
