#pragma once

#include "text/file_type.h"

#include <QPointer>
#include <QString>
#include <QStringView>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QWidget;

// Copies text into a file-type field of nCapacity units (terminator
// included). The text ends at its first CR or LF, a cut never leaves half a
// surrogate pair, and the field never ends in the record end "<<<>>>" (which
// would split its record when the file is written).
void CopyFileTypeText(char16_t* pDst, int nCapacity, QStringView text);

// The tags, tab and indent settings of one file type. The file types dialog
// hands the values in and reads them back; the window exists only while
// DoModal runs, and only "&Save" changes the values.
class CDlgFileTypeAdvanced {
public:
    CDlgFileTypeAdvanced();

    void SetFileKind(int nKind);
    // The web page code tags are kept only while the kind is 1. Texts are
    // cut to their members' capacity.
    void SetValues(const char16_t* pszWebCodeStartTag, const char16_t* pszWebCodeEndTag,
                   const char16_t* pszCodeBlockStartTag, const char16_t* pszCodeBlockEndTag,
                   int nTabType, int nTabSize, const char16_t* pszFileTags, int nTagType,
                   int nIndentType, int nIndentSize);
    // Tags into buffers of nFILE_TYPE_MARKER units, file tags into one of
    // nFILE_TYPE_FILE_TAGS units.
    void GetValues(char16_t* pszWebCodeStartTag, char16_t* pszWebCodeEndTag,
                   char16_t* pszCodeBlockStartTag, char16_t* pszCodeBlockEndTag, int& nTabType,
                   int& nTabSize, char16_t* pszFileTags, int& nTagType, int& nIndentType,
                   int& nIndentSize) const;

    // IDOK after "&Save", IDCANCEL otherwise.
    int DoModal(QWidget* pParent = nullptr);

    int32_t m_nFileKind = 0;
    char16_t m_szWebCodeStartTag[nFILE_TYPE_MARKER] = {};
    char16_t m_szWebCodeEndTag[nFILE_TYPE_MARKER] = {};
    char16_t m_szCodeBlockStartTag[nFILE_TYPE_MARKER] = {};
    char16_t m_szCodeBlockEndTag[nFILE_TYPE_MARKER] = {};
    int32_t m_nTabType = 0;
    int32_t m_nTabSize = 4;
    char16_t m_szFileTags[nFILE_TYPE_FILE_TAGS] = {};
    int32_t m_nTagType = 0;
    int32_t m_nIndentType = 0;
    int32_t m_nIndentSize = 4;

protected:
    virtual int OnInitDialog();
    virtual void OnOK();
    void OnSelChangeTagType();
    void OnSelChangeTabType();
    void OnSelChangeIndentType();

private:
    QPointer<QDialog> m_pWindow;
    QLineEdit* m_pWebStart = nullptr;
    QLineEdit* m_pWebEnd = nullptr;
    QComboBox* m_pTagType = nullptr;
    QLabel* m_pFileTagsLabel = nullptr;
    QLineEdit* m_pFileTags = nullptr;
    QLabel* m_pCodeStartLabel = nullptr;
    QLineEdit* m_pCodeStart = nullptr;
    QLabel* m_pCodeEndLabel = nullptr;
    QLineEdit* m_pCodeEnd = nullptr;
    QComboBox* m_pTabType = nullptr;
    QLineEdit* m_pTabSize = nullptr;
    QComboBox* m_pIndentType = nullptr;
    QLineEdit* m_pIndentSize = nullptr;
};

// Limits what the user can type into an edit to nMax characters; a longer
// text shown by SetLimitedText stays whole and can be edited, but not grown.
void LimitTyping(QLineEdit* pEdit, int nMax);
void SetLimitedText(QLineEdit* pEdit, const QString& text);

// Decimal number as the dialogs read it: leading blanks, an optional sign,
// then digits; 0 when there are none; saturates at the 32-bit range.
int32_t ParseFileTypeNumber(QStringView text);
