#include "core/ui/dlg_prompt.h"

#include "core/global_component.h"
#include "platform/message_box.h"
#include "platform/ui/gui_thread.h"
#include "platform/ui/plain_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Routes the dialog's Enter and Esc/close box to the owner's handlers and
// puts the focus on the chosen button whenever the window is shown.
class PromptWindow : public QDialog {
public:
    explicit PromptWindow(QWidget* owner) : QDialog(owner) {}

    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;
    QPointer<QWidget> m_pFocus;

    void accept() override { m_onAccept(); }
    void reject() override { m_onReject(); }

protected:
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        if (m_pFocus)
            m_pFocus->setFocus(Qt::OtherFocusReason);
    }
    // An answer's underlined letter chooses it with or without Alt, as in
    // the other message boxes.
    void keyPressEvent(QKeyEvent* event) override
    {
        const Qt::KeyboardModifiers others = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
        if (!(event->modifiers() & others) && !event->text().isEmpty()) {
            const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(event->key())));
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isVisible() && button->isEnabled() &&
                    QKeySequence::mnemonic(button->text()) == pressed) {
                    button->click();
                    return;
                }
            }
        }
        QDialog::keyPressEvent(event);
    }
};

constexpr int kMargin = 11;
constexpr int kGap = 6;
constexpr int kIconSize = 32;
constexpr int kMinButtonWidth = 75;
constexpr int kMessageLines = 4;

}  // namespace

CDlgPrompt::CDlgPrompt(QWidget* parent) : m_pParent(parent) {}

CDlgPrompt::~CDlgPrompt() = default;

void CDlgPrompt::SetMessage(const QString& message)
{
    m_strMessage = message;
}

void CDlgPrompt::SetShowCancel(int show)
{
    m_bShowCancel = show;
}

void CDlgPrompt::SetDefaultNo(int defaultNo)
{
    m_bDefaultNo = defaultNo;
}

void CDlgPrompt::ResetAnswer()
{
    m_nAnswer = 0;
}

int CDlgPrompt::GetAnswer() const
{
    return m_nAnswer;
}

int CDlgPrompt::DoModal()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s: %s\n",
                     CGlobalComponent::TranslateText(QStringLiteral("Attention")).toUtf8().constData(),
                     m_strMessage.toUtf8().constData());
        return NoDisplayAnswer();
    }
    // Widgets live on the GUI thread only; a worker waits there for the
    // answer.
    return RunOnGuiThread([this] { return RunModal(); }, IDCANCEL);
}

int CDlgPrompt::RunModal()
{
    QWidget* owner = m_pParent ? m_pParent.data() : QApplication::activeWindow();
    QPointer<PromptWindow> window = new PromptWindow(owner);
    window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    window->setModal(true);
    window->m_onAccept = [this] { OnOK(); };
    window->m_onReject = [this] { OnCancel(); };

    // A question may be asked again from the nested event loop; each run
    // keeps its own window.
    const QPointer<QDialog> outer = m_pWindow;
    m_pWindow = window.data();
    OnInitDialog();
    int result = window->exec();
    // Every answer ends the window with IDOK or IDCANCEL. Once the
    // application is quitting, exec returns 0 at once with nobody asked:
    // that is the answer of a run without a display.
    if (result == 0)
        result = NoDisplayAnswer();
    m_pWindow = outer;
    delete window.data();
    return result;
}

int CDlgPrompt::NoDisplayAnswer()
{
    if (m_bShowCancel) {
        m_nAnswer = PROMPT_CANCEL;
        return IDCANCEL;
    }
    m_nAnswer = PROMPT_NO;
    return IDOK;
}

int CDlgPrompt::OnInitDialog()
{
    auto* window = static_cast<PromptWindow*>(m_pWindow.data());
    window->setWindowTitle(CGlobalComponent::TranslateText(QStringLiteral("Attention")));

    auto* icon = new QLabel(window);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(window->style()
                        ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, window)
                        .pixmap(kIconSize, kIconSize));
    icon->setGeometry(kMargin, kMargin, kIconSize, kIconSize);

    struct ButtonSpec {
        const char* name;
        const char* text;
        int code;
    };
    static const ButtonSpec specs[] = {
        {"yes", "&Yes", PROMPT_YES},
        {"yesToAll", "Yes to &all", PROMPT_YES_TO_ALL},
        {"no", "&No", PROMPT_NO},
        {"noToAll", "No to a&ll", PROMPT_NO_TO_ALL},
        {"cancel", "Cancel", PROMPT_CANCEL},
    };
    QPushButton* buttons[5];
    int buttonWidth = kMinButtonWidth;
    int buttonHeight = 0;
    for (int i = 0; i < 5; ++i) {
        buttons[i] = new QPushButton(
            CGlobalComponent::TranslateText(QString::fromLatin1(specs[i].text)), window);
        buttons[i]->setObjectName(QString::fromLatin1(specs[i].name));
        buttonWidth = std::max(buttonWidth, buttons[i]->sizeHint().width());
        buttonHeight = std::max(buttonHeight, buttons[i]->sizeHint().height());
        const int code = specs[i].code;
        if (code == PROMPT_CANCEL)
            QObject::connect(buttons[i], &QPushButton::clicked, window, [this] { OnCancel(); });
        else
            QObject::connect(buttons[i], &QPushButton::clicked, window,
                             [this, code] { Answer(code, IDOK); });
    }

    // The question is the caller's text (often holding a file name), shown
    // as it is: never as markup.
    const int rowWidth = 5 * buttonWidth + 4 * kGap;
    const int textLeft = kMargin + kIconSize + kMargin;
    const int textWidth = kMargin + rowWidth - textLeft;
    auto* message = new QLabel(window);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setText(m_strMessage);
    const int textHeight = std::max(message->heightForWidth(textWidth),
                                    kMessageLines * message->fontMetrics().lineSpacing());
    message->setGeometry(textLeft, kMargin, textWidth, textHeight);

    const int rowTop = kMargin + std::max(textHeight, kIconSize) + kMargin;
    for (int i = 0; i < 5; ++i)
        buttons[i]->setGeometry(kMargin + i * (buttonWidth + kGap), rowTop, buttonWidth,
                                buttonHeight);
    window->setFixedSize(kMargin + rowWidth + kMargin, rowTop + buttonHeight + kMargin);

    if (!m_bShowCancel) {
        // Spread the four answers over the row, Cancel's place included.
        buttons[4]->hide();
        const int d = buttonWidth / 5;
        for (int i = 0; i < 4; ++i)
            buttons[i]->move(buttons[i]->x() + (i + 1) * d, buttons[i]->y());
    }

    CentreOnOwner(window);
    window->m_pFocus = buttons[m_bDefaultNo ? 2 : 0];
    return 1;
}

void CDlgPrompt::OnOK()
{
    Answer(PROMPT_YES, IDOK);
}

void CDlgPrompt::OnCancel()
{
    // Without Cancel, Esc and the close box must not pick the series'
    // destructive answer (overwrite, reload, lose the changes): No.
    if (m_bShowCancel)
        Answer(PROMPT_CANCEL, IDCANCEL);
    else
        Answer(PROMPT_NO, IDOK);
}

void CDlgPrompt::Answer(int code, int result)
{
    m_nAnswer = code;
    if (m_pWindow)
        m_pWindow->done(result);
}
