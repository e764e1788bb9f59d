/*
 * Draws list rows of an optional icon, a bold label over a smaller message, and an optional
 * decorator at the right. Font sizes, and the icon's size if asked, follow the width of a chosen
 * widget. layoutRow() does all the measuring and wrapping; sizeHint() takes the row's height from
 * it, paint() draws the lines it made, and rowText() reports them. The three must keep sharing it,
 * or rows would be drawn differently from how they were measured.
 */
#include "IconRowDelegate.h"

#include "FontBinding.h"
#include "RowListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace views {

namespace {

constexpr int Margin = 8;
constexpr int Gap = 4;
// Applies to rows of fixed height only; other rows take their limit from setLineLimits().
constexpr int MessageLines = 3;

// The text as it is laid out: line breaks as line separators, and a tab as
// an em space, so it reads as a gap and never jumps to a far tab stop.
QString displayText(const QString &text)
{
    QString out = text;
    // The pair has to go first, or the two replacements below would turn it into two line breaks.
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(u'\r', QChar::LineSeparator).replace(u'\n', QChar::LineSeparator);
    out.replace(u'\t', QChar(0x2003));
    return out;
}

// Spaces inside each comma-separated part become no-break spaces where the
// part fits on a line by itself: a line breaks between parts first.
QString keepPartsWhole(const QString &text, const QFontMetrics &fm, int width)
{
    QStringList lines = text.split(QChar::LineSeparator);
    for (QString &line : lines) {
        QStringList parts = line.split(QStringLiteral(", "));
        // wrappedLines() splits at plain spaces only, so a part joined by no-break spaces moves to
        // the next line as one word. The space after each comma stays plain and remains a place to
        // break. A part too wide for a line keeps its spaces and wraps normally.
        for (QString &part : parts)
            if (fm.horizontalAdvance(part) <= width)
                part.replace(u' ', QChar::Nbsp);
        line = parts.join(QStringLiteral(", "));
    }
    return lines.join(QChar::LineSeparator);
}

// The text wrapped within `width`, breaking only at spaces (a code such as
// "GEN6KVA-7010" or "SN-S7010" stays whole): a word wider than the line
// by itself is the one thing broken where it must. Up to `maxLines` lines
// (0: no limit); the last one elided when text is left over, which
// `elided` tells.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines, bool wholeParts,
                         bool *elided)
{
    QStringList out;
    if (text.isEmpty() || width <= 0)
        return out;
    const QFontMetrics fm(font);
    QString shown = displayText(text);
    if (wholeParts)
        shown = keepPartsWhole(shown, fm, width);
    for (const QString &paragraph : shown.split(QChar::LineSeparator)) {
        QString line;
        // Runs of spaces collapse to one here, as empty pieces are skipped.
        for (QString word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (fm.horizontalAdvance(longer) <= width) {
                line = longer;
                continue;
            }
            if (!line.isEmpty())
                out.append(line);
            while (word.size() > 1 && fm.horizontalAdvance(word) > width) {
                // At least one character is taken each time, so the loop ends even where the width
                // is less than a single character.
                qsizetype fits = 1;
                while (fits < word.size() && fm.horizontalAdvance(word.left(fits + 1)) <= width)
                    ++fits;
                out.append(word.left(fits));
                word = word.mid(fits);
            }
            line = word;
        }
        // An empty paragraph adds an empty line, which keeps blank lines inside the text; those at
        // the end are dropped below.
        out.append(line);
    }
    while (!out.isEmpty() && out.constLast().isEmpty())
        out.removeLast();
    if (maxLines > 0 && out.size() > maxLines) {
        const QString rest = out.mid(maxLines - 1).join(u' ');
        out.resize(maxLines - 1);
        out.append(fm.elidedText(rest, Qt::ElideRight, width));
        *elided = true;
    }
    return out;
}

} // namespace

IconRowDelegate::IconRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void IconRowDelegate::setWidthSource(QWidget *source)
{
    // With no source, layoutRow() uses the width of the option's widget, or failing that the row's
    // own.
    m_widthSource = source;
}

void IconRowDelegate::setIconSize(int side)
{
    m_iconSide = std::max(0, side);
}

void IconRowDelegate::setIconWidthFraction(double fraction)
{
    m_iconFraction = std::max(0.0, fraction);
}

void IconRowDelegate::setDecoratorSize(int side)
{
    m_decoratorSide = std::max(0, side);
}

void IconRowDelegate::setFontWidthFraction(double fraction)
{
    m_fontFraction = fraction;
}

void IconRowDelegate::setMessageFontWidthFraction(double fraction)
{
    m_messageFraction = std::max(0.0, fraction);
}

void IconRowDelegate::setTextAlignment(Qt::Alignment alignment)
{
    // Only the horizontal bits are kept, because paint() adds the top alignment itself.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
}

void IconRowDelegate::setMinimumRowHeight(int height)
{
    m_minimumHeight = std::max(0, height);
}

void IconRowDelegate::setFixedRowHeight(int height)
{
    // 0 turns the fixed height off, and the row grows with its content again.
    m_fixedHeight = std::max(0, height);
}

void IconRowDelegate::setLineLimits(int label, int message)
{
    m_labelLines = std::max(0, label);
    m_messageLines = std::max(0, message);
}

void IconRowDelegate::setMessageScale(double scale)
{
    // A scale of zero or less falls back to 0.85.
    m_messageScale = scale > 0 ? scale : 0.85;
}

void IconRowDelegate::setMessageAlignment(Qt::Alignment alignment)
{
    m_messageAlignment = alignment & Qt::AlignHorizontal_Mask;
}

Qt::Alignment IconRowDelegate::messageAlignment() const
{
    // No alignment of its own means the message follows the label.
    return m_messageAlignment ? m_messageAlignment : m_alignment;
}

int IconRowDelegate::labelPixelSize(int width) const
{
    return fontPixelSizeForWidth(width, m_fontFraction);
}

int IconRowDelegate::messagePixelSize(int width) const
{
    // The message's own fraction wins over the scale. Without it, a label of 20 pixels at scale
    // 0.85 gives a message of 17.
    if (m_messageFraction > 0)
        return fontPixelSizeForWidth(width, m_messageFraction);
    return std::max(1, int(std::lround(labelPixelSize(width) * m_messageScale)));
}

int IconRowDelegate::iconSideFor(int width) const
{
    // A fraction above zero takes the place of the fixed icon size.
    if (m_iconFraction > 0)
        return std::max(1, int(std::lround(width * m_iconFraction)));
    return m_iconSide;
}

IconRowDelegate::Layout IconRowDelegate::layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Layout l;
    // The list passes itself.
    const int width = m_widthSource ? m_widthSource->width() : option.widget ? option.widget->width() : option.rect.width();
    const QRect r = option.rect;

    l.labelFont = option.font;
    l.labelFont.setPixelSize(labelPixelSize(width));
    l.labelFont.setBold(true);
    l.messageFont = option.font;
    l.messageFont.setPixelSize(messagePixelSize(width));
    l.messageFont.setBold(false);

    const bool hasIcon = !index.data(Qt::DecorationRole).value<QIcon>().isNull();
    const bool hasDecorator = !index.data(RowListModel::DecoratorRole).value<QIcon>().isNull();
    // The height left between the margins, with 0 standing for a row that is not fixed. A fixed
    // height of 60 leaves 44, and an icon of 64 is then shrunk to 44.
    const int inner = m_fixedHeight ? std::max(1, m_fixedHeight - 2 * Margin) : 0;
    const auto fit = [inner](int side) { return inner ? std::min(side, inner) : side; };
    const int iconSide = hasIcon ? fit(iconSideFor(width)) : 0;
    const int decoratorSide = hasDecorator ? fit(m_decoratorSide) : 0;

    int textLeft = r.left() + Margin + (iconSide ? iconSide + Margin : 0);
    int textRight = r.right() - Margin - (decoratorSide ? decoratorSide + Margin : 0);
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide starting at 0,
    // with an icon of 40 and no decorator, text runs from 56 to 291, which is 236 pixels.
    const int textWidth = std::max(0, textRight - textLeft + 1);

    const QString label = index.data(Qt::DisplayRole).toString();
    const QString message = index.data(RowListModel::MessageRole).toString();
    const QFontMetrics lfm(l.labelFont);
    const QFontMetrics mfm(l.messageFont);
    // A fixed row keeps its label to one line and the message lines that fit under it.
    l.labelLines = wrappedLines(label, l.labelFont, textWidth, inner ? 1 : m_labelLines, false, &l.elided);
    // Line spacing counts between lines only; the last line adds just its font height.
    const int labelHeight = l.labelLines.isEmpty() ? 0 : int(l.labelLines.size() - 1) * lfm.lineSpacing() + lfm.height();
    int messageLines = m_messageLines;
    if (inner) {
        // A fixed height of 100 leaves 84 inside; a label of 20 and the gap leave 60, which holds
        // 3 message lines at a spacing of 16. One line is kept even where no room is left.
        const int room = inner - labelHeight - (labelHeight ? Gap : 0);
        messageLines = std::clamp(room / std::max(1, mfm.lineSpacing()), 1, MessageLines);
    }
    l.messageLines = wrappedLines(message, l.messageFont, textWidth, messageLines, true, &l.elided);
    const int messageHeight = int(l.messageLines.size()) * mfm.lineSpacing();
    const int textHeight = labelHeight + (labelHeight && messageHeight ? Gap : 0) + messageHeight;

    // The label font's height is included so that a row without text or icons is still one line
    // high.
    l.height = std::max({iconSide, decoratorSide, textHeight, lfm.height()}) + 2 * Margin;
    // A fixed height overrides both the content and the minimum.
    l.height = m_fixedHeight ? m_fixedHeight : std::max(l.height, m_minimumHeight);

    // Content is centred in a row taller than it needs; in a shorter one it starts at the top.
    // sizeHint() passes a height of 0, which takes the second way.
    const int top = r.top() + (std::max(r.height(), l.height) - l.height) / 2;
    const int middle = top + l.height / 2;
    if (iconSide)
        l.icon = QRect(r.left() + Margin, middle - iconSide / 2, iconSide, iconSide);
    if (decoratorSide)
        l.decorator = QRect(r.right() - Margin - decoratorSide + 1, middle - decoratorSide / 2, decoratorSide, decoratorSide);
    const int textTop = middle - textHeight / 2;
    l.label = QRect(textLeft, textTop, textWidth, labelHeight);
    l.message = QRect(textLeft, textTop + labelHeight + (labelHeight && messageHeight ? Gap : 0), textWidth, messageHeight);
    return l;
}

void IconRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background (selection, hover) as the style draws it; the content
    // is ours.
    opt.text.clear();
    opt.icon = QIcon();
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

    // The option as received goes in, not the copy: initStyleOption() can change the copy's font
    // from the model, and sizeHint() measures without that step.
    const Layout l = layoutRow(option, index);
    // The view's painter is used for other rows too, so the pen, font and hints set here must be
    // undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QIcon::Mode mode = (option.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    if (!l.icon.isNull())
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, l.icon, Qt::AlignCenter, mode);
    if (!l.decorator.isNull())
        index.data(RowListModel::DecoratorRole).value<QIcon>().paint(painter, l.decorator, Qt::AlignCenter, mode);

    const bool selected = option.state & QStyle::State_Selected;
    // A row may carry its own text colour (a line still waiting for its
    // item is red); selection keeps the style's colour.
    const QVariant rowColour = index.data(Qt::ForegroundRole);
    if (!selected && rowColour.canConvert<QColor>() && rowColour.value<QColor>().isValid())
        painter->setPen(rowColour.value<QColor>());
    else
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The lines are already broken, so each is drawn by itself without a wrap flag, moving down by
    // the same line spacing that layoutRow() counted.
    const Qt::Alignment align = m_alignment | Qt::AlignTop;
    const auto drawLines = [&](const QRect &area, const QFont &font, const QStringList &lines, Qt::Alignment where) {
        painter->setFont(font);
        const int step = QFontMetrics(font).lineSpacing();
        QRect line(area.left(), area.top(), area.width(), step);
        for (const QString &text : lines) {
            painter->drawText(line, int(where), text);
            line.translate(0, step);
        }
    };
    drawLines(l.label, l.labelFont, l.labelLines, align);
    drawLines(l.message, l.messageFont, l.messageLines, messageAlignment() | Qt::AlignTop);
    painter->restore();
}

// Lays the row out again at its current place in the view and returns the lines, font sizes and
// icon width. The flag is true only if nothing was elided, the row has the height it needs and the
// text lies inside it. A null view or an invalid index gives an empty result.
IconRowDelegate::RowText IconRowDelegate::rowText(const QAbstractItemView *view, const QModelIndex &index) const
{
    if (!view || !index.isValid())
        return {};
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.font = view->font();
    opt.rect = view->visualRect(index);
    const Layout l = layoutRow(opt, index);
    const QRect text = l.label.united(l.message);
    return {l.labelLines,
            l.messageLines,
            !l.elided && l.height <= opt.rect.height() && opt.rect.contains(text),
            l.labelFont.pixelSize(),
            l.messageFont.pixelSize(),
            l.icon.width()};
}

QSize IconRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Wrapping depends on the width the row will get: the list's viewport.
    QStyleOptionViewItem opt = option;
    int width = option.rect.width();
    if (auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    // The height of 0 keeps the row's present size out of the measurement, and the width is held
    // to at least 1.
    opt.rect = QRect(0, 0, std::max(1, width), 0);
    return QSize(opt.rect.width(), layoutRow(opt, index).height);
}

} // namespace views
