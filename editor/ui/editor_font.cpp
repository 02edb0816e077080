#include "editor/ui/editor_font.h"

#include "core/global_component.h"
#include "core/ui/global_component_fonts.h"
#include "editor/edit_base.h"
#include "platform/app_services.h"
#include "platform/message_box.h"
#include "platform/no_destructor.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
const NoDestructor<QBrush> g_brushGreyStorage(QColor(0x80, 0x80, 0x80));
const NoDestructor<QPen> g_penGreyStorage(QColor(0x80, 0x80, 0x80), 1, Qt::SolidLine);
const NoDestructor<QPen> g_penLightGreyStorage(QColor(0xD0, 0xD0, 0xD0), 1, Qt::SolidLine);
const NoDestructor<QPen> g_penLightGreyDottedStorage(QColor(0xD0, 0xD0, 0xD0), 1, Qt::DotLine);
NoDestructor<std::unique_ptr<QFont>> g_fontEditorStorage;
NoDestructor<std::unique_ptr<QFont>> g_fontPrinterStorage;
}  // namespace

const QBrush& g_brushGrey = *g_brushGreyStorage;
const QPen& g_penGrey = *g_penGreyStorage;
const QPen& g_penLightGrey = *g_penLightGreyStorage;
const QPen& g_penLightGreyDotted = *g_penLightGreyDottedStorage;

// Made on the first CSetFont (and the first print job): a QFont wants the
// GUI application.
std::unique_ptr<QFont>& g_fontEditor = *g_fontEditorStorage;
std::unique_ptr<QFont>& g_fontPrinter = *g_fontPrinterStorage;

namespace {

int ClampWidth(int w) { return std::clamp(w, 0, 1000); }

// A high surrogate stands for its pair, drawn as one glyph: the table has
// one width for the 1024 pairs under it, that of (high, U+DC00).
void MeasureSurrogatePairs(const QFontMetrics& fm, int* pWidths)
{
    for (char16_t hi = 0xD800; hi <= 0xDBFF; ++hi) {
        const QChar pair[2] = {QChar(hi), QChar(char16_t(0xDC00))};
        pWidths[hi] = ClampWidth(fm.horizontalAdvance(QString(pair, 2)));
    }
}

// The tab width in characters a font's metrics start from.
int TabSizeSetting()
{
    bool bOk = false;
    const int nTabSize = CGlobalComponent::GetConfigValue(QStringLiteral("TAB_SIZE")).trimmed().toInt(&bOk);
    return bOk && nTabSize >= 1 && nTabSize <= 128 ? nTabSize : 4;
}


// The face a missing one falls back to. The desktop's "monospace" comes
// first; some of those (Noto Sans Mono) hold a few double-width glyphs and
// do not declare a fixed pitch, so an installed face that does is taken
// then, DejaVu Sans Mono first.
QString FixedPitchFallback()
{
    static const NoDestructor<QString> strFace([] {
        QFont probe(QStringLiteral("monospace"));
        probe.setStyleHint(QFont::Monospace);
        probe.setFixedPitch(true);
        const QFontInfo info(probe);
        if (info.fixedPitch())
            return info.family();
        for (const QString& face : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                                    QStringLiteral("Noto Mono"), QStringLiteral("Nimbus Mono PS")})
            if (QFontDatabase::hasFamily(face) && QFontDatabase::isFixedPitch(face))
                return face;
        for (const QString& face : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(face) && !QFontDatabase::isPrivateFamily(face))
                return face;
        return info.family();
    }());
    return *strFace;
}

} // namespace

QFont* GetEditorFont() { return g_fontEditor.get(); }

QFont MakeEditorFont(int nHeight, int nWeight, int bItalic, const QString& strFaceName)
{
    QFont font;
    if (!strFaceName.isEmpty() && QFontDatabase::hasFamily(strFaceName))
        font.setFamily(strFaceName);
    else
        font.setFamily(FixedPitchFallback());
    // A face that is not installed falls back to a monospace one, so the
    // columns line up; a chosen installed face is kept as it is.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Whole-pixel advances: with fractional ones a drawn row drifts away
    // from the integer sums of the width table.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setItalic(bItalic != 0);
    font.setWeight(nWeight <= 0 ? QFont::Normal : QFont::Weight(std::clamp(nWeight, 1, 1000)));
    if (nHeight < 0) {
        font.setPixelSize(-nHeight);
    } else if (nHeight > 0) {
        // A cell height: scale the character height so that ascent plus
        // descent comes out at the asked height.
        font.setPixelSize(nHeight);
        const int nCell = QFontMetrics(font).height();
        if (nCell > 0 && nCell != nHeight)
            font.setPixelSize(std::max(1, (nHeight * nHeight + nCell / 2) / nCell));
    }
    return font;
}

int CSetFont(int nHeight, int nWeight, int bItalic, int /*nCharSet*/, const QString& strFaceName)
{
    try {
        if (QGuiApplication::instance() == nullptr)
            throw std::runtime_error("no GUI application");
        QFont font = MakeEditorFont(nHeight, nWeight, bItalic, strFaceName);
        const QFontMetrics fm(font);
        const int nRowHeight = fm.height() + std::max(0, fm.leading());

        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 0);
        CGlobalComponentFonts::GetCharWidths(font, widths.data());
        MeasureSurrogatePairs(fm, widths.data());
        const int nTabSize = TabSizeSetting();

        // Everything is made; only now does the new font replace the old.
        if (!g_fontEditor)
            g_fontEditor = std::make_unique<QFont>(font);
        else
            *g_fontEditor = font;
        ApplyCharWidthTable(widths.data(), nRowHeight, nTabSize);
        return 1;
    } catch (...) {
        ShowMessageBox(QStringLiteral("Exception in CSetFont()."), MB_ICONERROR);
        return 0;
    }
}

int CSetPrinterFont(QPaintDevice* pPrinter, int nHeight, int nWeight, int bItalic, int /*nCharSet*/,
                    const QString& strFaceName)
{
    try {
        if (QGuiApplication::instance() == nullptr || pPrinter == nullptr)
            throw std::runtime_error("no printer");
        if (pPrinter->logicalDpiX() <= 0 || pPrinter->logicalDpiY() <= 0)
            throw std::runtime_error("no printer resolution");
        QFont font = MakeEditorFont(nHeight, nWeight, bItalic, strFaceName);
        // Measured on the printer: its pixels, its hinting.
        const QFontMetrics fm(font, pPrinter);
        const int nRowHeight = fm.height() + std::max(0, fm.leading());
        if (nRowHeight <= 0)
            throw std::runtime_error("no font height");
        std::vector<int> widths(CHAR_WIDTH_TABLE_SIZE, 0);
        CGlobalComponentFonts::MeasureUnits(font, pPrinter, widths.data(), CHAR_WIDTH_TABLE_SIZE);
        MeasureSurrogatePairs(fm, widths.data());

        // Everything is made; only now does the new font replace the old.
        if (!g_fontPrinter)
            g_fontPrinter = std::make_unique<QFont>(font);
        else
            *g_fontPrinter = font;
        ApplyPrintCharWidthTable(widths.data(), nRowHeight, TabSizeSetting());
        return 1;
    } catch (...) {
        PlatformMessageBox(QStringLiteral("Exception in CSetFont()."), CGlobalComponent::TranslateText(QStringLiteral("Error")),
                           MB_OK | MB_ICONERROR);
        return 0;
    }
}
