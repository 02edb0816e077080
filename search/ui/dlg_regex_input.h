#pragma once

#include "search/regex_segment_list.h"

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QTreeWidget;

// The pattern builder: a list of segments, the pattern they make and the
// target string (the replacement of their references). Controls carry their
// ids as object names.
class CDlgRegexInput : public QDialog {
public:
    enum {
        IDC_HELP = 1307,
        IDC_LIST_LABEL = 1226,
        IDC_SEGMENTS = 1313,
        IDC_ADD_SEGMENT = 1314,
        IDC_DELETE = 1315,
        IDC_MOVE_UP = 1316,
        IDC_MOVE_DOWN = 1225,
        IDC_SEPARATOR = 1082,
        IDC_PATTERN_LABEL = 1328,
        IDC_PATTERN = 1324,
        IDC_TARGET_LABEL = 1220,
        IDC_TARGET = 1219,
    };

    explicit CDlgRegexInput(QWidget* pParent = nullptr);

    // IDOK (Save) or IDCANCEL.
    int DoModal();
    // Titles and texts (DoModal calls it; tests too).
    void OnInitDialog();
    // After Save.
    const QString& GetExpression() const { return m_strExpression; }
    const QString& GetTargetString() const { return m_strTargetString; }

    void OnAddSegment();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();
    // The pattern and the target string from the rows, into their boxes.
    void RebuildExpression();
    void OnOK();

    QWidget* Control(int nId) const;
    QTreeWidget* List() const { return m_pList; }

private:
    // The tree's selection into the rows, and the rows into the tree.
    void ReadSelection();
    void ShowRows();
    void MoveSelected(bool bUp);

    QString m_strExpression;
    QString m_strTargetString;
    CRegexSegmentList m_rows;
    bool m_bInitialised = false;
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pPattern = nullptr;
    QLineEdit* m_pTarget = nullptr;
    QPushButton* m_pSave = nullptr;
    QPushButton* m_pCancel = nullptr;
};
