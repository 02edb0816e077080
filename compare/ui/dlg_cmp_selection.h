#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;

// The modal choice of the two files of a comparison and its options. It
// offers the given paths, or the open documents in the document list's
// order; the first file is shown in the left pane. The option boxes start
// clear every time; nothing is saved.
class CDlgCmpSelection : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_ICON = 1196,
        IDC_FIRST_LABEL = 1116,
        IDC_FIRST_FILE = 1069,
        IDC_SECOND_LABEL = 1117,
        IDC_SECOND_FILE = 1070,
        IDC_IGNORE_LEADING = 1302,
        IDC_IGNORE_TRAILING = 1303,
        IDC_IGNORE_CASE = 1304,
        IDC_IGNORE_ENCODING = 1305,
        IDC_COMPARE = 1118,
        IDC_CANCEL = 2,
    };
    // Distance of the two path boxes' right edges from the client's.
    static constexpr int PATH_RIGHT_MARGIN = 15;

    explicit CDlgCmpSelection(QWidget* pParent = nullptr);

    // The paths to offer instead of the open documents; the list must live
    // until the dialog has closed. Call before it shows.
    void SetFileList(const QStringList* pFileList) { m_pFileList = pFileList; }
    // 1 (OK) after Compare or Enter, else 2 (cancel).
    int DoModal();
    void GetFirstFile(QString& strPath) const { strPath = m_strFirstFile; }
    void GetSecondFile(QString& strPath) const { strPath = m_strSecondFile; }
    // 1 ignore leading blanks, 2 trailing ones, 4 case, 8 file encoding;
    // meaningful after OK.
    int GetCompareFlags() const { return m_nCompareFlags; }
    // The control of a template id; null when none.
    QWidget* Control(int nID) const;

    // Compare, Enter and OK: reads the choice and closes with OK.
    void accept() override;

protected:
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void OnInitDialog();
    void AddPath(const QString& strPath);
    void LayoutControls();

    QComboBox* m_cbSecondFile = nullptr;
    QComboBox* m_cbFirstFile = nullptr;
    QCheckBox* m_apOptions[4] = {};
    QString m_strSecondFile;
    QString m_strFirstFile;
    int m_nCompareFlags = 0;
    const QStringList* m_pFileList = nullptr;
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
    int m_bInitialized = 0;
};
