/*
 * Paints the message box's pictures with QPainter. An icon is a filled shape picked by its enum
 * value, in a colour taken from one switch, with a white glyph taken from another drawn over it.
 * The gloss is a vertical fade of translucent white. Each call paints a fresh pixmap and nothing
 * is cached, so a caller that needs the same picture often should keep it.
 */
#include "MessageBoxIcons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace messagebox {

namespace {

QColor colourOf(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Alert:
    case MessageBoxIcon::Delete:
    case MessageBoxIcon::Cancel:
    case MessageBoxIcon::Close:
        return QColor(0xD0, 0x3B, 0x2F);
    case MessageBoxIcon::Add:
    case MessageBoxIcon::Save:
        return QColor(0x3A, 0x9A, 0x4A);
    case MessageBoxIcon::Help:
    case MessageBoxIcon::Info:
    case MessageBoxIcon::Default:
        return QColor(0x2F, 0x6F, 0xC8);
    // Clear, Edit and More land here, and so would a newly added icon until it gets a case of its
    // own.
    default:
        return QColor(0x80, 0x80, 0x80);
    }
}

QString glyphOf(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Add: return u"+"_s;
    case MessageBoxIcon::Alert: return u"!"_s;
    case MessageBoxIcon::Cancel: return u"\u2298"_s;
    case MessageBoxIcon::Clear: return u"\u232B"_s;
    case MessageBoxIcon::Close: return u"\u00D7"_s;
    case MessageBoxIcon::Delete: return u"\u2212"_s;
    case MessageBoxIcon::Edit: return u"\u270E"_s;
    case MessageBoxIcon::Help: return u"?"_s;
    case MessageBoxIcon::Info: return u"i"_s;
    case MessageBoxIcon::More: return u"\u2026"_s;
    case MessageBoxIcon::Save: return u"\u2193"_s;
    case MessageBoxIcon::Default: return u"i"_s;
    }
    // Reached only by a value outside the enumerators; the empty string then leaves the shape
    // without a glyph.
    return {};
}

} // namespace

QString MessageBoxIcons::name(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Default: return u"icon"_s;
    case MessageBoxIcon::Add: return u"add"_s;
    case MessageBoxIcon::Alert: return u"alert"_s;
    case MessageBoxIcon::Cancel: return u"cancel"_s;
    case MessageBoxIcon::Clear: return u"clear"_s;
    case MessageBoxIcon::Close: return u"close"_s;
    case MessageBoxIcon::Delete: return u"delete"_s;
    case MessageBoxIcon::Edit: return u"edit"_s;
    case MessageBoxIcon::Help: return u"help"_s;
    case MessageBoxIcon::Info: return u"info"_s;
    case MessageBoxIcon::More: return u"more"_s;
    case MessageBoxIcon::Save: return u"save"_s;
    }
    return {};
}

QPixmap MessageBoxIcons::pixmap(MessageBoxIcon icon)
{
    QPixmap pm(IconSize, IconSize);
    // A new QPixmap holds undefined pixels, so without this the area around the shape could show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // With IconSize 48 this is a 44 pixel square from 2 to 46, which leaves room for the outer
    // half of the 2 pixel outline.
    const QRectF r(2, 2, IconSize - 4, IconSize - 4);
    if (icon == MessageBoxIcon::Alert) {
        QPainterPath tri;
        tri.moveTo(r.center().x(), r.top());
        tri.lineTo(r.bottomRight());
        tri.lineTo(r.bottomLeft());
        tri.closeSubpath();
        p.fillPath(tri, colourOf(icon));
    } else if (icon == MessageBoxIcon::Default) {
        p.setBrush(colourOf(icon).lighter(130));
        p.setPen(QPen(Qt::white, 2));
        p.drawRoundedRect(r, 8, 8);
    } else {
        p.setBrush(colourOf(icon));
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(r);
    }
    QFont f;
    f.setBold(true);
    f.setPixelSize(IconSize / 2);
    p.setFont(f);
    p.setPen(Qt::white);
    // Raising only the top edge by 8 moves the centre down by 4, from 24 to 28, into the wider
    // part of the triangle.
    p.drawText(r.adjusted(0, icon == MessageBoxIcon::Alert ? 8 : 0, 0, 0), Qt::AlignCenter, glyphOf(icon));
    return pm;
}

QPixmap MessageBoxIcons::gloss(int width, int height)
{
    // A pixmap with a zero side is null and cannot be painted on, so each side is at least 1.
    QPixmap pm(qMax(1, width), qMax(1, height));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(255, 255, 255, 60));
    g.setColorAt(0.5, QColor(255, 255, 255, 15));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(pm.rect(), g);
    return pm;
}

} // namespace messagebox
