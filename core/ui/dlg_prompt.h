#pragma once

#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

// The "Attention" question about one item of a series, with Yes, Yes to
// all, No, No to all and optionally Cancel. The answer stays in the object
// after the window closes, so one object serves a whole series: once the
// answer holds PROMPT_FOR_ALL, callers stop asking until ResetAnswer.
//
// The object holds no window between questions (each DoModal makes and
// destroys its own), so global instances may be built before the
// application object exists.
class CDlgPrompt {
public:
    // Answer bits.
    static constexpr int PROMPT_YES = 0x001;
    static constexpr int PROMPT_NO = 0x002;
    static constexpr int PROMPT_FOR_ALL = 0x010;
    static constexpr int PROMPT_CANCEL = 0x100;
    static constexpr int PROMPT_YES_TO_ALL = PROMPT_YES | PROMPT_FOR_ALL;
    static constexpr int PROMPT_NO_TO_ALL = PROMPT_NO | PROMPT_FOR_ALL;

    // Parent may be null: the window then centres over the active window.
    explicit CDlgPrompt(QWidget* parent = nullptr);
    virtual ~CDlgPrompt();

    CDlgPrompt(const CDlgPrompt&) = delete;
    CDlgPrompt& operator=(const CDlgPrompt&) = delete;

    void SetMessage(const QString& message);
    // Kept until set again: a series without Cancel sets 0 before every
    // question.
    void SetShowCancel(int show);
    // The focus (and so Enter) starts on No instead of Yes, for a risky
    // Yes; kept until set again.
    void SetDefaultNo(int defaultNo);
    void ResetAnswer();
    int GetAnswer() const;

    // IDOK for the four answer buttons and Enter, IDCANCEL for Cancel, Esc
    // or the close box while Cancel is offered (with Cancel hidden those
    // answer No and give IDOK). Callers go by GetAnswer. Runs on the GUI
    // thread; a call from another thread waits there for the answer.
    // When nobody can be asked (no QApplication, or the application is
    // quitting) the answer is Cancel when offered, else No.
    int DoModal();

    int m_nAnswer = 0;
    int m_bShowCancel = 1;
    int m_bDefaultNo = 0;
    QString m_strMessage;

protected:
    virtual int OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

private:
    int RunModal();
    void Answer(int code, int result);
    // Stores and returns the answer given when nobody can be asked.
    int NoDisplayAnswer();

    QPointer<QWidget> m_pParent;
    // The window of the question being asked; null between questions.
    QPointer<QDialog> m_pWindow;
};
