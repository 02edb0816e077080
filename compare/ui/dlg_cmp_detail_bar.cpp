/*
 * Lays out and fills the pane that shows two compared lines. The constructor places the controls
 * at their template positions, FitToText then enlarges them for the font and texts, and
 * LayoutEdges stretches the edges that depend on the width; it runs after each fit and each
 * resize. The setters store one side's data and rebuild the text or hexadecimal view from both
 * sides. The hexadecimal path also sets the caption, from the compare's own judgement if there is
 * one, else from the stored bytes.
 */
#include "compare/ui/dlg_cmp_detail_bar.h"

#include "core/global_component.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>

#include <algorithm>

namespace {

QString Tr(const char* psz) { return CGlobalComponent::TranslateText(QString::fromLatin1(psz)); }

// Dialog units of the template at 8 points: 1.5 pixels across, 1.625 down.
QRect Units(int x, int y, int cx, int cy) { return QRect(x * 3 / 2, y * 13 / 8, cx * 3 / 2, cy * 13 / 8); }

// The object name given here is what Control searches for, so an id must be unique within the
// pane.
template <class T>
T* Place(T* p, int nId, const QRect& rect)
{
    p->setObjectName(QString::number(nId));
    p->setGeometry(rect);
    return p;
}

// Three characters for each byte, the last blank included: the bytes 4A 0D give "4A 0D ". Input
// beyond VIEW_LIMIT bytes is dropped, so the result has at most 150000 characters.
QString HexOf(const QByteArray& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const qsizetype n = std::min<qsizetype>(bytes.size(), CDlgCmpDetailBar::VIEW_LIMIT);
    // The string starts uninitialized, so the loop has to write exactly n * 3 characters.
    QString strHex(n * 3, Qt::Uninitialized);
    QChar* p = strHex.data();
    for (qsizetype i = 0; i < n; ++i) {
        // Unsigned, because a plain char may be negative and would then index before kDigits; E9
        // must give the digits 14 and 9.
        const auto b = static_cast<unsigned char>(bytes[i]);
        *p++ = QLatin1Char(kDigits[b >> 4]);
        *p++ = QLatin1Char(kDigits[b & 0xF]);
        *p++ = QLatin1Char(' ');
    }
    return strHex;
}

QPlainTextEdit* NewLineView(QWidget* pParent)
{
    auto* p = new QPlainTextEdit(pParent);
    p->setReadOnly(true);
    // Without wrapping, a long line stays on one row and the right line keeps its place below the
    // left one.
    p->setLineWrapMode(QPlainTextEdit::NoWrap);
    p->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return p;
}

} // namespace

CDlgCmpDetailBar::CDlgCmpDetailBar(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QStringLiteral("179"));
    // Units rounds down: 369 by 104 units become 553 by 169 pixels.
    resize(Units(0, 0, 369, 104).size());
    const QPixmap icon = style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16);

    m_pSummary = Place(new QLabel(QStringLiteral("Summary"), this), IDC_SUMMARY, Units(23, 5, 330, 8));
    m_pPlaceHolder1 = Place(new QLabel(this), IDC_PLACE_HOLDER_1, Units(5, 3, 11, 10));
    m_pIcon2 = Place(new QLabel(this), IDC_ICON_2, Units(165, 2, 20, 20));
    m_pIcon1 = Place(new QLabel(this), IDC_ICON_1, Units(164, 23, 20, 20));
    m_pLeftPath = Place(new QLineEdit(this), IDC_LEFT_PATH, Units(3, 18, 162, 12));
    m_pRightPath = Place(new QLineEdit(this), IDC_RIGHT_PATH, Units(181, 18, 162, 12));
    m_pCaption = Place(new QLabel(QStringLiteral("Please select one line from each file to compare: "), this),
                       IDC_CAPTION, Units(23, 39, 202, 8));
    m_pPlaceHolder2 = Place(new QLabel(this), IDC_PLACE_HOLDER_2, Units(5, 37, 11, 10));
    m_pShowHex = Place(new QCheckBox(this), IDC_SHOW_HEX, Units(237, 39, 118, 10));
    auto* pLeftLabel = Place(new QLabel(this), IDC_LEFT_LABEL, Units(3, 53, 74, 8));
    auto* pRightLabel = Place(new QLabel(this), IDC_RIGHT_LABEL, Units(3, 68, 74, 8));
    m_pHexView = Place(NewLineView(this), IDC_HEX_VIEW, Units(80, 51, 113, 44));
    m_pTextView = Place(NewLineView(this), IDC_TEXT_VIEW, Units(80, 51, 146, 44));
    // Never shown, but their rectangles matter: LayoutEdges puts the two icons there, in place of
    // the icons' own template positions.
    m_pPlaceHolder1->hide();
    m_pPlaceHolder2->hide();
    for (QLabel* p : {m_pIcon1, m_pIcon2}) {
        p->setPixmap(icon);
        p->setAlignment(Qt::AlignCenter);
    }
    for (QLineEdit* p : {m_pLeftPath, m_pRightPath})
        p->setReadOnly(true);
    // The clicked signal comes from the user's action, not from setChecked; code that ticks the
    // box itself must also call OnShowHexEncoding.
    connect(m_pShowHex, &QCheckBox::clicked, this, [this] { OnShowHexEncoding(); });

    // Must come after all controls exist and before FitToText, whose closing LayoutEdges call does
    // nothing while this is 0. Until then resize and font events leave the null pointers alone.
    m_bInitialized = 1;
    pLeftLabel->setText(Tr("The left line:"));
    pRightLabel->setText(Tr("The right line:"));
    m_pShowHex->setText(Tr("Show HEX encoding"));
    OnShowHexEncoding();
    FitToText();
}

void CDlgCmpDetailBar::FitToText()
{
    // The template's places are for an 8-point font; a larger one (or a
    // translation) would cut the texts. Each control keeps at least its
    // template size; the check box and the line views step aside for a
    // widened neighbour.
    const auto fit = [](QWidget* p, const QRect& rcTemplate, int nWidth) {
        // Starts from the template size each time, not the present one, so a control can shrink
        // again when the font does.
        p->setGeometry(rcTemplate.x(), rcTemplate.y(), std::max(rcTemplate.width(), nWidth),
                       std::max(rcTemplate.height(), p->sizeHint().height()));
    };
    const QFontMetrics fm(m_pCaption->font());
    int nCaption = 0;
    // Measures both verdicts as well as the present text, so RefreshHex can swap the caption
    // without a new fit.
    for (const QString& str : {m_pCaption->text(), Tr("The selected two lines are identical:"),
                               Tr("The selected two lines are different:")})
        nCaption = std::max(nCaption, fm.horizontalAdvance(str) + 2);
    fit(m_pCaption, Units(23, 39, 202, 8), nCaption);
    fit(m_pSummary, QRect(m_pSummary->pos(), Units(23, 5, 330, 8).size()), m_pSummary->width());

    QRect rcHex = Units(237, 39, 118, 10);
    // The box keeps its template place at 355 until the caption needs it to move. The caption
    // starts at 34, so with a gap of 8 a width above 313 pixels pushes the box right.
    rcHex.moveLeft(std::max(rcHex.left(), m_pCaption->geometry().right() + 1 + 8));
    fit(m_pShowHex, rcHex, m_pShowHex->sizeHint().width());
    // Centred on the caption's row, so a taller box keeps clear of the views.
    m_pShowHex->move(m_pShowHex->x(), std::max(0, m_pCaption->geometry().center().y() - m_pShowHex->height() / 2));

    int nLabelsRight = 0;
    for (auto [nId, rc] :
         {std::pair{IDC_LEFT_LABEL, Units(3, 53, 74, 8)}, std::pair{IDC_RIGHT_LABEL, Units(3, 68, 74, 8)}}) {
        // The two line labels have no member pointers, so they are looked up by id.
        QWidget* pLabel = Control(nId);
        fit(pLabel, rc, pLabel->sizeHint().width());
        nLabelsRight = std::max(nLabelsRight, pLabel->geometry().right() + 1);
    }
    // The labels start at 4 and the views at 120, so a label wider than 113 pixels moves both
    // views right.
    const int nViewLeft = std::max(Units(80, 0, 0, 0).x(), nLabelsRight + 3);
    for (QWidget* p : std::initializer_list<QWidget*>{m_pHexView, m_pTextView})
        p->move(nViewLeft, p->y());
    // The size hints are computed from the geometry just set, so the parent layout has to ask for
    // them again.
    updateGeometry();
    LayoutEdges();
}

QSize CDlgCmpDetailBar::minimumSizeHint() const
{
    // The check box's right edge, or room for the views beside their labels.
    const int nWidth = std::max(m_pShowHex->geometry().right() + 1, m_pTextView->x() + 60) + 5;
    // QRect::bottom() is the last row inside the rectangle, hence the 1; the 5 is the margin. The
    // hidden view counts too, so ticking the box doesn't change the minimum.
    const int nHeight = std::max(m_pTextView->geometry().bottom(), m_pHexView->geometry().bottom()) + 1 + 5;
    return {nWidth, nHeight};
}

QSize CDlgCmpDetailBar::sizeHint() const
{
    const QSize min = minimumSizeHint();
    const QSize tmpl = Units(0, 0, 369, 104).size();
    return {std::max({min.width(), tmpl.width(), m_pSummary->x() + m_pSummary->sizeHint().width() + 5}),
            std::max(min.height(), tmpl.height())};
}

void CDlgCmpDetailBar::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    if (m_bInitialized && pEvent->type() == QEvent::FontChange)
        FitToText();
}

// Null when no child carries the id.
QWidget* CDlgCmpDetailBar::Control(int nId) const { return findChild<QWidget*>(QString::number(nId)); }

void CDlgCmpDetailBar::SetLeftPath(const QString& strPath) { m_pLeftPath->setText(strPath); }

void CDlgCmpDetailBar::SetRightPath(const QString& strPath) { m_pRightPath->setText(strPath); }

void CDlgCmpDetailBar::SetSummary(const QString& strSummary)
{
    m_pSummary->setText(strSummary);
    // The preferred width follows the summary.
    updateGeometry();
}

// Cuts the line before storing it, so the rest of a longer line is not kept here.
int CDlgCmpDetailBar::SetLeftLineText(const QString& strText)
{
    m_strLeftText = strText.left(VIEW_LIMIT);
    RefreshText();
    return 1;
}

int CDlgCmpDetailBar::SetRightLineText(const QString& strText)
{
    m_strRightText = strText.left(VIEW_LIMIT);
    RefreshText();
    return 1;
}

// Keeps the whole array for the comparison, while the hexadecimal text is cut. The caption is
// refreshed after each side, so it holds for the new pair only once both sides are set.
int CDlgCmpDetailBar::SetLeftLineBytes(const QByteArray& bytes)
{
    m_leftBytes = bytes;
    m_strLeftHex = HexOf(bytes);
    RefreshHex();
    return 1;
}

int CDlgCmpDetailBar::SetRightLineBytes(const QByteArray& bytes)
{
    m_rightBytes = bytes;
    m_strRightHex = HexOf(bytes);
    RefreshHex();
    return 1;
}

void CDlgCmpDetailBar::SetLinesJudged(int nIdentical)
{
    // Reduces any int to three states: -5 becomes -1, 7 becomes 1. The judgement stays in force
    // for later bytes until the next call.
    m_nJudged = nIdentical < 0 ? -1 : nIdentical != 0 ? 1 : 0;
    RefreshHex();
}

void CDlgCmpDetailBar::RefreshText()
{
    // An empty line separates the two: "a" and "b" give three rows, with "b" on the third.
    m_pTextView->setPlainText(m_strLeftText + QStringLiteral("\n\n") + m_strRightText);
}

void CDlgCmpDetailBar::RefreshHex()
{
    m_pHexView->setPlainText(m_strLeftHex + QStringLiteral("\n\n") + m_strRightHex);
    // The whole lines are judged, not only what the view shows.
    const bool bIdentical = m_nJudged >= 0 ? m_nJudged != 0 : m_leftBytes == m_rightBytes;
    // Replaces the constructor's prompt at the first refresh. Without a judgement, two empty
    // arrays count as identical.
    m_pCaption->setText(bIdentical ? Tr("The selected two lines are identical:")
                                   : Tr("The selected two lines are different:"));
}

void CDlgCmpDetailBar::OnShowHexEncoding()
{
    const bool bHex = m_pShowHex->isChecked();
    // The views overlap, so one is hidden whenever the other shows.
    m_pHexView->setVisible(bHex);
    m_pTextView->setVisible(!bHex);
}

void CDlgCmpDetailBar::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    LayoutEdges();
}

void CDlgCmpDetailBar::LayoutEdges()
{
    if (!m_bInitialized)
        return;
    const int W = width();
    // Left and right edges as the template counts them (the right one
    // outside the control).
    const auto setEdges = [](QWidget* p, int nLeft, int nRight) {
        // Changes only the horizontal extent, since the height belongs to FitToText. A pane too
        // narrow gives width 0, not a negative one.
        p->setGeometry(nLeft, p->y(), std::max(0, nRight - nLeft), p->height());
    };
    // At a width of 553 the left path runs from 5 to 274 and the right one from 278 to 548,
    // leaving 4 pixels between them.
    setEdges(m_pLeftPath, 5, W / 2 - 2);
    setEdges(m_pRightPath, W / 2 + 2, W - 5);
    // The hidden view is stretched as well, so switching views needs no new layout.
    for (QWidget* p : std::initializer_list<QWidget*>{m_pSummary, m_pHexView, m_pTextView})
        setEdges(p, p->x(), W - 5);
    m_pIcon1->setGeometry(m_pPlaceHolder1->geometry());
    m_pIcon2->setGeometry(m_pPlaceHolder2->geometry());
}
