/*
 * Builds the About box in code, fills in its translated texts and opens the mail or home-page
 * address when a link is clicked. The constructor makes the controls, lays them out and connects
 * them, then sets the texts. The links carry a dummy target, and the click handlers fetch the real
 * address themselves.
 */
#include "app/ui/about_dlg.h"

#include "app/about_links.h"
#include "app/ui/app_images.h"
#include "platform/app_services.h"
#include "platform/format.h"
#include "platform/ui/shell_open.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(const char* pszId, QWidget* pParent)
{
    // The parent widget owns the label, so nothing here deletes it.
    auto* p = new QLabel(pParent);
    p->setObjectName(QLatin1String(pszId));
    return p;
}

QLabel* MakeLink(const char* pszId, QWidget* pParent)
{
    QLabel* p = MakeLabel(pszId, pParent);
    p->setTextFormat(Qt::RichText);
    p->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external opening on, QLabel would open the target itself and not emit linkActivated,
    // which the dialog relies on.
    p->setOpenExternalLinks(false);
    return p;
}

}  // namespace

// The outer tags are removed before escaping; otherwise they would be escaped too and appear as
// text. An ampersand in the text is shown as typed. Text without the tags is accepted as well.
QString LinkControlText(const QString& strLinkText)
{
    QString text = strLinkText;
    if (text.startsWith(QLatin1String("<a>"), Qt::CaseInsensitive))
        text.remove(0, 3);
    if (text.endsWith(QLatin1String("</a>"), Qt::CaseInsensitive))
        text.chop(4);
    return QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped());
}

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("100"));
    m_ctrlIcon = MakeLabel("1195", this);
    m_ctrlIcon->setPixmap(AppIcon().pixmap(32, 32));
    m_ctrlVersion = MakeLabel("1112", this);
    m_ctrlMailLabel = MakeLabel("1113", this);
    m_ctrlMailLink = MakeLink("1273", this);
    m_ctrlMailLink->setText(LinkControlText(QStringLiteral("<a>%1</a>").arg(SupportMailAddress())));
    m_ctrlHomePageLabel = MakeLabel("1157", this);
    m_ctrlHomePageLink = MakeLink("1274", this);
    m_btnOK = new QPushButton(this);
    m_btnOK->setObjectName(QStringLiteral("1"));
    m_btnOK->setDefault(true);

    auto* pText = new QGridLayout;
    pText->addWidget(m_ctrlVersion, 0, 0, 1, 2);
    pText->addWidget(m_ctrlMailLabel, 1, 0);
    pText->addWidget(m_ctrlMailLink, 1, 1);
    pText->addWidget(m_ctrlHomePageLabel, 2, 0);
    pText->addWidget(m_ctrlHomePageLink, 2, 1);
    auto* pTop = new QHBoxLayout;
    pTop->addWidget(m_ctrlIcon, 0, Qt::AlignTop);
    pTop->addLayout(pText, 1);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_btnOK);
    auto* pMain = new QVBoxLayout(this);
    pMain->addLayout(pTop);
    pMain->addLayout(pButtons);
    // The dialog keeps to its size hint, so longer translations widen it and the user cannot
    // resize it.
    pMain->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ctrlMailLink, &QLabel::linkActivated, this, [this] { OnClickMailLink(); });
    connect(m_ctrlHomePageLink, &QLabel::linkActivated, this, [this] { OnClickHomePageLink(); });
    // Must come last, because it writes to labels and a button created above.
    OnInitDialog();
}

bool CAboutDlg::OnInitDialog()
{
    setWindowTitle(TranslateText(QStringLiteral("About Corvantis")));
    // Translated after formatting: a language file holds the whole line.
    const QString strVersion =
        CvFormat(QStringLiteral("Corvantis x64 Version %s"), {QString::fromLatin1(CORVANTIS_VERSION)});
    // The cut to 249 characters happens before the lookup, so the translation itself may be
    // longer.
    m_ctrlVersion->setText(TranslateText(strVersion.left(249)));
    m_ctrlMailLabel->setText(TranslateText(QStringLiteral("E-mail:")));
    m_ctrlHomePageLabel->setText(TranslateText(QStringLiteral("Home Page:")));
    m_btnOK->setText(TranslateText(QStringLiteral("OK")));
    // The tags are part of the text looked up, so a translation entry has to include them.
    m_ctrlHomePageLink->setText(
        LinkControlText(TranslateText(QStringLiteral("<a>%1</a>").arg(HomePageAddress()))));
    return true;
}

void CAboutDlg::OnClickMailLink()
{
    ShellOpenUrl(QUrl(QStringLiteral("mailto:") + SupportMailAddress()));
}

void CAboutDlg::OnClickHomePageLink()
{
    // The target does not come from the label, so a translated link text cannot change what is
    // opened.
    ShellOpenUrl(QUrl(HomePageToOpen()));
}
