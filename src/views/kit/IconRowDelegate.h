#pragma once
// The one row painter of the list screens: the row's icon at the left, its
// label in bold with the message under it, and the decorator image at the
// right edge. Text and icon sizes follow the list's width, or the width of
// the widget set as their width source (the screen that holds the list); a
// row's own text colour (Qt::ForegroundRole) is used when it gives one.
//
// A label too long for one line goes on a second; the message takes up to
// three lines and breaks between its comma-separated parts before it breaks
// inside one, so a postcode or a street name stays whole. Lines break only
// at spaces, so a code stays whole unless it is wider than a line by
// itself. Only what still does not fit is elided, and showsWhole() tells
// when that happened; a list whose rows must show all their text lifts the
// limits on lines, and its rows grow to hold it.

#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace views {

class IconRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit IconRowDelegate(QObject *parent = nullptr);

    // The widget whose width the fractions below are of; the list's own
    // width while none is set (or once it is gone).
    void setWidthSource(QWidget *source);

    // Side of the row icon in pixels (48 unless set); ignored while a width
    // fraction is set.
    void setIconSize(int side);
    int iconSize() const { return m_iconSide; }
    // Side of the row icon as a fraction of the width followed; 0 for the
    // fixed side.
    void setIconWidthFraction(double fraction);
    void setDecoratorSize(int side);
    int decoratorSize() const { return m_decoratorSide; }
    // Label pixel size = the width followed x this (0.032 unless set); the
    // message uses a smaller size unless given its own fraction.
    void setFontWidthFraction(double fraction);
    double fontWidthFraction() const { return m_fontFraction; }
    // Message pixel size = the width followed x this; 0 for the smaller size.
    void setMessageFontWidthFraction(double fraction);
    // Left unless set; the vertical part is ignored.
    void setTextAlignment(Qt::Alignment alignment);
    // Rows are at least this high (0 unless set): some screens want tall rows.
    void setMinimumRowHeight(int height);
    // Every row exactly this high (0 unless set): the icon is cut to the
    // row and the message keeps the lines that fit.
    void setFixedRowHeight(int height);
    // The most lines of label and of message a row shows (2 and 3 unless
    // set; 0: no limit). A fixed row height keeps its own limits.
    void setLineLimits(int label, int message);
    // Message pixel size = label pixel size x this (0.85 unless set).
    void setMessageScale(double scale);
    // Where the message lines sit; the label's alignment unless set.
    void setMessageAlignment(Qt::Alignment alignment);
    Qt::Alignment messageAlignment() const;

    // What the rows use when the width followed is `width`.
    int labelPixelSize(int width) const;
    int messagePixelSize(int width) const;
    int iconSideFor(int width) const;

    // The row at index as the view lays it out now: the lines of its label
    // and message, and whether they show whole (nothing elided, nothing
    // outside the row); the pixel sizes of its two fonts and the side of its
    // icon as drawn (0 without one).
    struct RowText {
        QStringList label;
        QStringList message;
        bool whole = false;
        int labelPixelSize = 0;
        int messagePixelSize = 0;
        int iconSide = 0;
    };
    RowText rowText(const QAbstractItemView *view, const QModelIndex &index) const;
    bool showsWhole(const QAbstractItemView *view, const QModelIndex &index) const
    {
        return rowText(view, index).whole;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Layout {
        QRect icon;
        QRect decorator;
        QRect label;
        QRect message;
        QStringList labelLines;
        QStringList messageLines;
        bool elided = false;
        QFont labelFont;
        QFont messageFont;
        int height = 0;
    };
    Layout layoutRow(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QPointer<QWidget> m_widthSource;
    int m_iconSide = 48;
    double m_iconFraction = 0;
    int m_decoratorSide = 32;
    double m_fontFraction = 0.032;
    double m_messageFraction = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    int m_minimumHeight = 0;
    int m_fixedHeight = 0;
    double m_messageScale = 0.85;
    int m_labelLines = 2;
    int m_messageLines = 3;
    Qt::Alignment m_messageAlignment;
};

} // namespace views
