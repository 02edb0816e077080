#include "core/ui/global_component_fonts.h"

#include "core/global_component.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace {

// The scripts Qt draws only with a font whose OpenType tables shape them.
// Asking QFontMetrics for a unit of one makes Qt try every installed family
// and print "OpenType support missing" for each that has no such tables, so
// these units are measured on the fonts that claim the script.
QFontDatabase::WritingSystem ShapedWritingSystem(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Syriac: return QFontDatabase::Syriac;
    case QChar::Script_Thaana: return QFontDatabase::Thaana;
    case QChar::Script_Devanagari: return QFontDatabase::Devanagari;
    case QChar::Script_Bengali: return QFontDatabase::Bengali;
    case QChar::Script_Gurmukhi: return QFontDatabase::Gurmukhi;
    case QChar::Script_Gujarati: return QFontDatabase::Gujarati;
    case QChar::Script_Oriya: return QFontDatabase::Oriya;
    case QChar::Script_Tamil: return QFontDatabase::Tamil;
    case QChar::Script_Telugu: return QFontDatabase::Telugu;
    case QChar::Script_Kannada: return QFontDatabase::Kannada;
    case QChar::Script_Malayalam: return QFontDatabase::Malayalam;
    case QChar::Script_Sinhala: return QFontDatabase::Sinhala;
    case QChar::Script_Khmer: return QFontDatabase::Khmer;
    case QChar::Script_Nko: return QFontDatabase::Nko;
    default: return QFontDatabase::Any;
    }
}

class CUnitMeasure {
public:
    CUnitMeasure(const QFont& font, const QPaintDevice* device)
        : m_font(font), m_metrics(font, device), m_nBox(BoxWidth(font))
    {
    }

    int Width(char16_t unit)
    {
        const QChar ch(unit);
        const QFontDatabase::WritingSystem ws = ShapedWritingSystem(ch.script());
        if (ws == QFontDatabase::Any || ch.category() == QChar::Mark_NonSpacing) {
            if (!CGlobalComponentFonts::MayTakeInkWidth(unit))
                return Clamp(m_metrics.horizontalAdvance(ch));
            return Clamp(CGlobalComponentFonts::InkRoom(m_font, m_metrics, QString(ch)));
        }
        for (const QRawFont& raw : FontsFor(ws)) {
            if (!raw.supportsCharacter(ch))
                continue;
            const QList<quint32> glyphs = raw.glyphIndexesForString(QString(ch));
            const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            if (!advances.isEmpty())
                return Clamp(qRound(advances.first().x()));
        }
        // No font draws it: Qt shows the empty box, as wide as the pixel size.
        return Clamp(m_nBox);
    }

private:
    static int Clamp(int w) { return std::clamp(w, 0, 1000); }

    static int BoxWidth(const QFont& font)
    {
        return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    }

    // The families that claim the writing system and carry shaping tables,
    // in the font's size, weight and slant; asked for no script, so Qt checks
    // no tables of its own.
    const std::vector<QRawFont>& FontsFor(QFontDatabase::WritingSystem ws)
    {
        auto found = m_fonts.find(ws);
        if (found != m_fonts.end())
            return found->second;
        std::vector<QRawFont>& fonts = m_fonts[ws];
        for (const QString& family : QFontDatabase::families(ws)) {
            QFont font(m_font);
            font.setFamilies({family});
            font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
            QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Any);
            if (raw.isValid() && !raw.fontTable("GSUB").isEmpty())
                fonts.push_back(raw);
        }
        return fonts;
    }

    QFont m_font;
    QFontMetrics m_metrics;
    int m_nBox;
    std::map<QFontDatabase::WritingSystem, std::vector<QRawFont>> m_fonts;
};

} // namespace

void CGlobalComponentFonts::MeasureUnits(const QFont& font, const QPaintDevice* device, int* widths, int count)
{
    // Each UTF-16 unit is measured on its own, as the rows are drawn: no
    // kerning, no shaping across units.
    QFont measured(font);
    measured.setKerning(false);
    CUnitMeasure measure(measured, device);
    // Fallback fonts load only for the units their coverage names, but a
    // loaded one also answers for units outside it (a control character in
    // a Type 1 font, say). So a unit's width depends on what was measured
    // before it: the first pass loads every fallback the units need, the
    // second measures with them all in place, as any later measurement
    // does.
    for (int pass = 0; pass < 2; ++pass)
        for (int unit = 0; unit < count; ++unit)
            widths[unit] = measure.Width(static_cast<char16_t>(unit));
}

bool CGlobalComponentFonts::MayTakeInkWidth(char16_t unit)
{
    if (unit >= 0x2500 && unit <= 0x259F)
        return false;
    return QChar(unit).category() == QChar::Symbol_Other;
}

int CGlobalComponentFonts::InkRoom(const QFont& font, const QFontMetrics& metrics, const QString& text)
{
    const int nAdvance = metrics.horizontalAdvance(text);
    // The box is asked first: it is often wider than the ink, as its edges
    // are rounded outwards, but never narrower.
    const QRect box = metrics.boundingRect(text);
    if (box.isEmpty() || box.x() + box.width() <= nAdvance)
        return nAdvance;
    QImage image(box.x() + box.width() + 2, metrics.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(0, metrics.ascent()), text);
    }
    for (int x = image.width() - 1; x >= nAdvance; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
                return x + 1;
    return nAdvance;
}

void CGlobalComponentFonts::GetCharWidths(const QFont& font, int* widths)
{
    if (!widths || CGlobalComponent::LoadCharWidths(widths))
        return;
    MeasureUnits(font, nullptr, widths, CHAR_WIDTH_COUNT);
    CGlobalComponent::SaveCharWidths(widths);
}

void CGlobalComponentFonts::SetFontRecursive(QWidget* window, const QFont& font)
{
    if (!window)
        return;
    window->setFont(font);
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        SetFontRecursive(child, font);
}
