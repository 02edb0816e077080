/*
 * Paints a new icon on each call and keeps none; a caption without a letter or digit gives an
 * empty box.
 */
#include "core/ui/caption_icon.h"

#include <QPainter>
#include <QPixmap>

QIcon CaptionIcon(const QString& strCaption)
{
    QString letters;
    for (const QChar c : strCaption) {
        // Spaces and the mnemonic mark are skipped, so "&Go to" gives "Go".
        if (c.isLetterOrNumber())
            letters += c;
        if (letters.size() == 2)
            break;
    }
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x30, 0x50, 0x80));
    painter.setBrush(QColor(0xF4, 0xF7, 0xFC));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 21, 21), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letters);
    return QIcon(pixmap);
}
