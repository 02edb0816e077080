#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The "Comparison Result" pane of a compare window: the two paths, the
// comparison's summary, and the lines under the two carets as text or as
// hexadecimal bytes, with a caption that says whether their bytes are
// identical. Controls carry their ids as object names. Its setters run on
// the user-interface thread.
class CDlgCmpDetailBar : public QWidget {
public:
    enum {
        IDC_SUMMARY = 1110,
        IDC_PLACE_HOLDER_1 = 1189,
        IDC_ICON_2 = 1193,
        IDC_ICON_1 = 1194,
        IDC_LEFT_PATH = 1111,
        IDC_RIGHT_PATH = 1112,
        IDC_CAPTION = 1109,
        IDC_PLACE_HOLDER_2 = 1190,
        IDC_SHOW_HEX = 1266,
        IDC_LEFT_LABEL = 1114,
        IDC_RIGHT_LABEL = 1115,
        IDC_HEX_VIEW = 1107,
        IDC_TEXT_VIEW = 1108,
    };
    // Each view shows at most this many characters, or bytes, of a line;
    // the caption judges every byte it was given.
    static constexpr int VIEW_LIMIT = 50000;

    explicit CDlgCmpDetailBar(QWidget* pParent = nullptr);

    void SetLeftPath(const QString& strPath);
    void SetRightPath(const QString& strPath);
    void SetSummary(const QString& strSummary);
    // The line's text (the text view) and its raw bytes with the line end
    // (the hexadecimal view and the caption). Each returns 1.
    int SetLeftLineText(const QString& strText);
    int SetRightLineText(const QString& strText);
    int SetLeftLineBytes(const QByteArray& bytes);
    int SetRightLineBytes(const QByteArray& bytes);
    // The compare's own judgement of the two lines shown (1 identical, 0
    // different), which the caption follows, so that under the ignore
    // options it agrees with the summary; -1 (the start) judges by the
    // bytes. Set before the bytes.
    void SetLinesJudged(int nIdentical);
    // Check box 1266: the hexadecimal view when ticked, else the text view.
    void OnShowHexEncoding();

    QWidget* Control(int nId) const;
    // Each byte as two upper-case digits and a blank.
    const QString& GetLeftHex() const { return m_strLeftHex; }
    const QString& GetRightHex() const { return m_strRightHex; }

    // Wide enough for every control's text; the preferred width also shows
    // the summary whole.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    // Widens the template's controls (and moves those beside them) so that
    // their texts show whole in the present font.
    void FitToText();
    // The edges that follow the width.
    void LayoutEdges();
    void RefreshText();
    void RefreshHex();

    int m_bInitialized = 0;
    QString m_strLeftText;
    QString m_strRightText;
    QString m_strLeftHex;
    QString m_strRightHex;
    QByteArray m_leftBytes;
    QByteArray m_rightBytes;
    int m_nJudged = -1;

    QLabel* m_pSummary = nullptr;
    QLabel* m_pPlaceHolder1 = nullptr;
    QLabel* m_pPlaceHolder2 = nullptr;
    QLabel* m_pIcon1 = nullptr;
    QLabel* m_pIcon2 = nullptr;
    QLineEdit* m_pLeftPath = nullptr;
    QLineEdit* m_pRightPath = nullptr;
    QLabel* m_pCaption = nullptr;
    QCheckBox* m_pShowHex = nullptr;
    QPlainTextEdit* m_pHexView = nullptr;
    QPlainTextEdit* m_pTextView = nullptr;
};
