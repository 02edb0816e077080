#pragma once

#include "search/regex_segment_builder.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Composes one segment of the pattern builder: a constant string, a class of
// characters or one of several strings (CRegexSegmentBuilder), with the
// occurrences, anchors and case. Controls carry their ids as object names.
class CDlgRegexInputSegment : public QDialog {
public:
    enum {
        IDC_CONSTANT_STRING = 1309,
        IDC_STRING_LABEL = 1218,
        IDC_STRING = 1217,
        IDC_MATCH_CHARACTERS = 1310,
        IDC_TYPE_LABEL = 1319,
        IDC_CHARACTER_TYPE = 1320,
        IDC_LIST_LABEL = 1325,
        IDC_CHARACTER_EDIT = 1226,
        IDC_INCLUDE = 1228,
        IDC_EXCLUDE = 1227,
        IDC_CLASS_LABEL = 1321,
        IDC_CLASS_LIST = 1221,
        IDC_CLEAN_CHARACTERS = 1222,
        IDC_MULTIPLE_STRINGS = 1311,
        IDC_ALTERNATIVE_LABEL = 1062,
        IDC_ALTERNATIVE = 1224,
        IDC_ADD_STRING = 1223,
        IDC_ALTERNATIVES_LABEL = 1322,
        IDC_ALTERNATIVES = 1323,
        IDC_CLEAN_STRINGS = 1225,
        IDC_CASE_SENSITIVE = 1312,
        IDC_OCCURRENCE_LABEL = 1063,
        IDC_OCCURRENCE = 1074,
        IDC_LINE_BEGIN = 1313,
        IDC_LINE_END = 1315,
        IDC_SEPARATOR = 1082,
        IDC_SEGMENT_LABEL = 1328,
        IDC_SEGMENT = 1324,
    };

    explicit CDlgRegexInputSegment(QWidget* pParent = nullptr);

    // IDOK or IDCANCEL.
    int DoModal();
    // Titles, lists and the start state (DoModal calls it; tests too).
    void OnInitDialog();
    const QString& GetSegmentText() const { return m_strSegmentText; }

    // The kind radios.
    void OnConstantString();
    void OnMatchCharacters();
    void OnMultipleStrings();
    void OnStringChanged();
    // The type's label, edit box and the class buttons.
    void UpdateCharacterControls();
    void OnInclude();
    void OnExclude();
    void OnCleanCharacters();
    void OnAddString();
    void OnCleanStrings();
    // Reads the choices, composes the text, shows it and enables "&Add".
    void BuildSegmentText();

    QWidget* Control(int nId) const;
    const CRegexSegmentBuilder& Builder() const { return m_builder; }

private:
    void SetKind(int nKind);
    void ShowError(RegexSegmentError error, QWidget* pFocus);

    CRegexSegmentBuilder m_builder;
    QString m_strSegmentText;
    bool m_bInitialised = false;
    QRadioButton* m_pConstant = nullptr;
    QRadioButton* m_pCharacters = nullptr;
    QRadioButton* m_pStrings = nullptr;
    QLineEdit* m_pString = nullptr;
    QComboBox* m_pType = nullptr;
    QLabel* m_pListLabel = nullptr;
    QLineEdit* m_pCharacterEdit = nullptr;
    QPushButton* m_pInclude = nullptr;
    QPushButton* m_pExclude = nullptr;
    QLineEdit* m_pClassList = nullptr;
    QPushButton* m_pCleanCharacters = nullptr;
    QLineEdit* m_pAlternative = nullptr;
    QPushButton* m_pAddString = nullptr;
    QLineEdit* m_pAlternatives = nullptr;
    QPushButton* m_pCleanStrings = nullptr;
    QCheckBox* m_pCase = nullptr;
    QComboBox* m_pOccurrence = nullptr;
    QCheckBox* m_pLineBegin = nullptr;
    QCheckBox* m_pLineEnd = nullptr;
    QLineEdit* m_pSegment = nullptr;
    QPushButton* m_pOK = nullptr;
    QPushButton* m_pCancel = nullptr;
};
