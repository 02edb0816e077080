/*
 * Paints the program's small pictures with QPainter at run time instead of loading them. Strip
 * lays cells of 16 by 16 pixels side by side on the mask colour and DrawGlyph paints each cell,
 * building the composite pictures on DrawPage and DrawFolder. A glyph's place in a strip's list is
 * its image index, so the lists have to stay in step with the order and counts in the header. The
 * two icon functions paint on transparent pixmaps, which have real alpha, so they can use smooth
 * edges.
 */
#include "app/ui/app_images.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>

namespace {

// The values only pick a case in DrawGlyph. An image's index comes from its place in a Strip list,
// so a new order here moves no image.
enum Glyph {
    GlyphCheck,
    GlyphCross,
    GlyphPage,
    GlyphFolderUp,
    GlyphFolder,
    GlyphFolderOpen,
    GlyphPageLocked,
    GlyphFileType,
    GlyphSite,
    GlyphSkipped,
    GlyphPageLink,
    GlyphFolderPlus,
};

void DrawPage(QPainter& p)
{
    const QPolygon page({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)});
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawPolygon(page);
    // These two lines close the cut corner between (10, 1) and (13, 4) into a folded ear.
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
}

void DrawFolder(QPainter& p, bool bOpen)
{
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(240, 200, 80));
    p.drawPolygon(QPolygon({QPoint(1, 3), QPoint(6, 3), QPoint(7, 5), QPoint(14, 5), QPoint(14, 13), QPoint(1, 13)}));
    if (bOpen) {
        // The lighter front flap goes over the closed body, so it has to be painted second. It
        // leans right to x = 15, the last column of the cell.
        p.setBrush(QColor(250, 225, 130));
        p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    }
}

void DrawPadlock(QPainter& p)
{
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::NoBrush);
    // Arc angles count sixteenths of a degree, so 180 * 16 is the upper half of the ellipse. Its
    // ends meet the body, which begins at y = 9, half way down the arc's box.
    p.drawArc(QRect(8, 6, 5, 6), 0, 180 * 16);
    p.setBrush(QColor(200, 160, 30));
    p.drawRect(QRect(7, 9, 7, 5));
}

// Coordinates are relative to one cell, 0 to 15 each way; the caller has moved the origin there.
// The pen and brush stay changed on return, and Strip undoes that.
void DrawGlyph(QPainter& p, Glyph glyph)
{
    switch (glyph) {
    case GlyphCheck:
        p.setPen(QPen(QColor(0, 150, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygon({QPoint(3, 8), QPoint(6, 12), QPoint(13, 3)}));
        break;
    case GlyphCross:
        p.setPen(QPen(QColor(210, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(3, 3, 12, 12);
        p.drawLine(12, 3, 3, 12);
        break;
    case GlyphPage:
        DrawPage(p);
        break;
    case GlyphFolderUp:
        DrawFolder(p, false);
        // The folder helper leaves its own pen set, so the arrow's pen has to be chosen after it.
        p.setPen(QPen(QColor(0, 90, 0), 1.5));
        p.drawLine(8, 12, 8, 7);
        p.drawPolyline(QPolygon({QPoint(5, 9), QPoint(8, 6), QPoint(11, 9)}));
        break;
    case GlyphFolder:
        DrawFolder(p, false);
        break;
    case GlyphFolderOpen:
        DrawFolder(p, true);
        break;
    case GlyphPageLocked:
        DrawPage(p);
        DrawPadlock(p);
        break;
    case GlyphFileType:
        DrawPage(p);
        p.setPen(QColor(0, 0, 255));
        p.drawLine(5, 6, 11, 6);
        p.setPen(QColor(0, 128, 0));
        p.drawLine(5, 9, 11, 9);
        p.setPen(QColor(255, 0, 255));
        p.drawLine(5, 12, 9, 12);
        break;
    case GlyphSite:
        p.setPen(QColor(30, 70, 140));
        p.setBrush(QColor(120, 170, 230));
        p.drawEllipse(QRect(2, 2, 11, 11));
        p.drawLine(2, 7, 13, 7);
        p.drawEllipse(QRect(5, 2, 5, 11));
        break;
    case GlyphSkipped:
        p.setPen(QPen(QColor(128, 128, 128), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(4, 8, 12, 8);
        break;
    case GlyphPageLink:
        DrawPage(p);
        p.setPen(QPen(QColor(0, 90, 180), 1.5));
        p.drawLine(5, 12, 10, 7);
        p.drawPolyline(QPolygon({QPoint(7, 7), QPoint(10, 7), QPoint(10, 10)}));
        break;
    case GlyphFolderPlus:
        DrawFolder(p, false);
        p.setPen(QPen(QColor(0, 110, 0), 1.5));
        p.drawLine(8, 7, 8, 12);
        p.drawLine(5, 9, 11, 9);
        break;
    }
}

QImage Strip(std::initializer_list<Glyph> glyphs)
{
    // One cell for each glyph: 11 glyphs give an image 176 pixels wide. The format carries no
    // alpha, so the mask colour alone marks the background.
    QImage strip(16 * static_cast<int>(glyphs.size()), 16, QImage::Format_RGB32);
    strip.fill(QColor::fromRgb(APP_IMAGE_MASK));
    QPainter p(&strip);
    // Hard edges only: a blended edge pixel would turn into a pink fringe
    // once the mask colour is taken out.
    p.setRenderHint(QPainter::Antialiasing, false);
    int x = 0;
    for (Glyph g : glyphs) {
        // Save and restore undo the translation, pen and brush of each glyph. Without them the
        // shifts would add up: the third glyph would land at 0 + 16 + 32 = 48 instead of 32.
        p.save();
        p.translate(x, 0);
        DrawGlyph(p, g);
        p.restore();
        x += 16;
    }
    return strip;
}

}  // namespace

QImage AppImageStrip248()
{
    return Strip({GlyphCheck, GlyphCross, GlyphPage, GlyphFolderUp, GlyphFolder, GlyphFolderOpen, GlyphPageLocked,
                  GlyphFileType, GlyphSite, GlyphSkipped, GlyphPageLink});
}

QImage AppImageStrip249()
{
    // Some glyphs repeat because each index needs a cell of its own: the folder is at 0 and 4, the
    // page with a padlock at 5 to 9.
    return Strip({GlyphFolder, GlyphFolderOpen, GlyphPage, GlyphFolderPlus, GlyphFolder, GlyphPageLocked,
                  GlyphPageLocked, GlyphPageLocked, GlyphPageLocked, GlyphPageLocked});
}

QIcon AppIcon()
{
    QIcon icon;
    // Each size is drawn afresh rather than scaled, so the letter stays sharp. The proportions
    // follow the size: at 48 the corner radius is 8 and the letter 36 pixels high.
    for (int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 160));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        QFont font;
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("C"));
        // The painter has to finish before the pixmap is handed on.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon LetterIcon(const QString& strLetters, int nSize)
{
    QPixmap pixmap(nSize, nSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor ink(40, 60, 110);
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(235, 240, 250));
    // The half pixel puts the one-pixel outline on pixel centres, so it stays whole inside the
    // pixmap: for nSize 22 it runs from 0.5 to 21.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, nSize - 1, nSize - 1), 3, 3);
    QFont font = p.font();
    font.setBold(true);
    const QRect box(2, 2, nSize - 4, nSize - 4);
    // Starts at 6/11 of the size and goes down a pixel at a time until the text fits the box:
    // nSize 22 starts at 12 pixels for a box 18 wide. If even 6 is too wide, 6 stays set.
    for (int nPixels = nSize * 6 / 11; nPixels >= 6; --nPixels) {
        font.setPixelSize(nPixels);
        if (QFontMetrics(font).horizontalAdvance(strLetters) <= box.width())
            break;
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, strLetters);
    p.end();
    return QIcon(pixmap);
}
