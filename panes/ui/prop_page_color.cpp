// The Color page of the options sheet.

#include "core/global_component.h"
#include "core/ui/list_box_vl.h"
#include "panes/ui/prop_sheet_options.h"
#include "platform/no_destructor.h"
#include "platform/ui/color_ref.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

#include <algorithm>
#include <iterator>

namespace {

// Holds the chooser given to SetColorChooserForTests. While it is empty, OnChangeColor falls back
// to ShowColorDialog.
NoDestructor<ColorChooser> g_colorChooserStorage;
ColorChooser& g_colorChooser = *g_colorChooserStorage;

// The dialog returns an invalid colour when the user cancels. The result is then false and
// crChosen is left untouched.
bool ShowColorDialog(uint32_t crInitial, uint32_t& crChosen)
{
    const QColor color = QColorDialog::getColor(ColorFromColorRef(crInitial), nullptr);
    if (!color.isValid())
        return false;
    crChosen = ColorRefFromColor(color);
    return true;
}

} // namespace

void SetColorChooserForTests(ColorChooser chooser) { g_colorChooser = std::move(chooser); }

CPropPageColor::CPropPageColor() : CPropPageOptions("Color")
{
    // The page edits its own copy of the colours. Filling it here means it holds real values even
    // before OnInitDialog copies them again.
    std::copy(std::begin(g_crColors), std::end(g_crColors), m_crColors);
}

void CPropPageColor::OnInitDialog()
{
    m_pList = new CListBoxVL(this);
    m_pList->setObjectName(QStringLiteral("1014"));
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pSwatch = new QFrame(this);
    m_pSwatch->setObjectName(QStringLiteral("1271"));
    m_pSwatch->setFrameShape(QFrame::StyledPanel);
    m_pSwatch->setAutoFillBackground(true);
    m_pSwatch->setEnabled(false);
    m_pSwatch->setMinimumSize(60, 40);
    QPushButton* pChange = NewButton(1212, "&Change Color");
    QPushButton* pDefault = NewButton(1213, "Use &Default Color for All the Items");
    auto* pLayout = new QGridLayout(this);
    pLayout->addWidget(m_pList, 0, 0, 1, 3);
    pLayout->addWidget(m_pSwatch, 1, 0);
    pLayout->addWidget(pChange, 1, 1);
    pLayout->addWidget(pDefault, 1, 2);
    pLayout->setRowStretch(0, 1);

    while (m_pList->count() > 0)
        delete m_pList->takeItem(m_pList->count() - 1);
    // Row i of the list stands for colour i; the other methods use the current row directly as an
    // index into m_crColors, so the list must not be sorted.
    for (int i = 0; i < COLOR_COUNT; ++i) {
        m_crColors[i] = g_crColors[i];
        m_pList->AddString(CGlobalComponent::TranslateText(QString::fromUtf8(g_szColorDescriptions[i])));
    }
    m_pList->setCurrentRow(0);
    // The row was selected before currentRowChanged is connected, so the first painting has to be
    // asked for.
    PaintSwatch();

    connect(m_pList, &QListWidget::currentRowChanged, this, [this] { OnSelChange(); });
    connect(pChange, &QPushButton::clicked, this, [this] { OnChangeColor(); });
    connect(pDefault, &QPushButton::clicked, this, [this] { OnUseDefaultColors(); });
}

void CPropPageColor::PaintSwatch()
{
    // The current row is -1 when nothing is selected; the swatch then keeps its last colour.
    const int nRow = m_pList->currentRow();
    if (nRow < 0 || nRow >= COLOR_COUNT)
        return;
    QPalette palette = m_pSwatch->palette();
    const QColor color = ColorFromColorRef(m_crColors[nRow]);
    // Disabled: the swatch takes no input, but must show the colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, color);
    m_pSwatch->setPalette(palette);
    m_pSwatch->update();
}

void CPropPageColor::OnSelChange() { PaintSwatch(); }

// Changes the selected colour in the page's copy only; g_crColors is not touched. A cancelled
// choice leaves the colour and the page's modified state alone.
void CPropPageColor::OnChangeColor()
{
    const int nRow = m_pList->currentRow();
    if (nRow < 0 || nRow >= COLOR_COUNT)
        return;
    uint32_t crChosen = 0;
    if (!(g_colorChooser ? g_colorChooser(m_crColors[nRow], crChosen) : ShowColorDialog(m_crColors[nRow], crChosen)))
        return;
    m_crColors[nRow] = crChosen;
    SetModified();
    PaintSwatch();
}

// Replaces every colour in the copy, not just the selected one. The selection stays, so the swatch
// is repainted to show the default of the same row.
void CPropPageColor::OnUseDefaultColors()
{
    std::copy(std::begin(g_crDefaultColors), std::end(g_crDefaultColors), m_crColors);
    SetModified();
    PaintSwatch();
}

void CPropPageColor::OnApply()
{
    // Colours are stored as signed decimal numbers: 0x000000FF becomes "255", and a value with the
    // top bit set would become negative, as 0xFFFFFFFF becomes "-1". Code that reads them must
    // accept the sign.
    for (int i = 0; i < COLOR_COUNT; ++i)
        WriteSetting(g_szColorKeys[i], QString::number(static_cast<int32_t>(m_crColors[i])));
    // Set only after all the colours are written. g_crColors is not assigned here.
    m_bApplied = 1;
}
