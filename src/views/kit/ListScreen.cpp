/*
 * Builds the frame of a list screen once, in the constructor: a header handed over as title
 * content, then from top to bottom the panel with the list, the information line and the button
 * bar. Clicks on Back and on rows, and double clicks on the header, leave as signals, with nothing
 * decided here. The busy indicator lies outside the layout, so it is placed by hand when shown and
 * at each resize. Further buttons come through addButton, which appends to the bar made in the
 * constructor.
 */
#include "ListScreen.h"

#include "BusyIndicator.h"
#include "FontBinding.h"
#include "IconRowDelegate.h"
#include "KitImages.h"
#include "views/RoundyRect.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

namespace views {

namespace {

constexpr int ButtonIconSide = 32;
constexpr int ButtonHeight = 64;

// The action bar's title content: logo left, title right.
class ListHeader : public QWidget {
public:
    ListHeader(ListScreen *screen) : m_screen(screen) {}

protected:
    // Double clicks on the logo or the title arrive here too, since a plain QLabel leaves mouse
    // events to its parent. Accepting the event stops it from going further up.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        Q_EMIT m_screen->headerDoubleClicked();
    }

private:
    ListScreen *m_screen;
};

// The list area: a rectangle stroked black, weight 2, over a radial
// gradient from blue through green to yellow, each half transparent.
class GradientPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Spans the panel as an ellipse whatever its proportions.
        QRadialGradient g(QPointF(0.5, 0.5), 0.5);
        // Coordinates run from 0 to 1 across the shape drawn, so a radius of 0.5 reaches the
        // middle of each side; the corners lie beyond it and take the last colour.
        g.setCoordinateMode(QGradient::ObjectBoundingMode);
        const auto half = [](QRgb rgb) {
            QColor c(rgb);
            c.setAlphaF(0.5);
            return c;
        };
        g.setColorAt(0, half(0x0056FF));
        g.setColorAt(0.33, half(0x00CC99));
        // This stop and the last share one colour, so the outer third is flat yellow.
        g.setColorAt(0.66, half(0xECEC21));
        g.setColorAt(1, half(0xECEC21));
        p.setBrush(g);
        p.setPen(QPen(Qt::black, StrokeWeight));
        // The pen is centred on the outline, so half its width falls outside it. Moving each edge
        // in by 1 keeps the whole stroke of 2 within the widget instead of having it clipped.
        const double inset = StrokeWeight / 2;
        p.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    static constexpr double StrokeWeight = 2;
};

} // namespace

ListScreen::ListScreen(QWidget *parent) : ListScreen(parent, Look()) {}

ListScreen::ListScreen(QWidget *parent, const Look &look) : platform::View(parent), m_look(look)
{
    initKitResources();

    auto *header = new ListHeader(this);
    header->setObjectName(QStringLiteral("header"));
    header->setFixedHeight(LogoHeight);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 22, 0);
    auto *logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(LogoWidth, LogoHeight);
    // Rendered at the screen's pixel ratio, so the logo is sharp rather than scaled up.
    logo->setPixmap(svgPixmap(images::logo, QSize(LogoWidth, LogoHeight), devicePixelRatioF()));
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    headerLayout->addWidget(logo, 0, Qt::AlignTop);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    headerLayout->addWidget(m_title, 1, Qt::AlignVCenter);
    m_header = header;
    setTitleContent(header);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    QWidget *panel = nullptr;
    if (m_look.panel == Panel::Rounded) {
        panel = new QWidget(this);
        new RoundyRect(panel);
    } else {
        panel = new GradientPanel(this);
    }
    panel->setObjectName(QStringLiteral("panel"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(m_look.listInset, m_look.listInset, m_look.listInset, m_look.listInset);
    m_list = new QListView(panel);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFrameShape(QFrame::NoFrame);
    // List and viewport must leave their background unpainted, or they would cover the panel that
    // shows behind the rows.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    {
        QPalette pal = m_list->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Window, Qt::transparent);
        m_list->setPalette(pal);
    }
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows can differ in height with their text, so scrolling by whole items would move in uneven
    // jumps.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are laid out again when the width changes: their text sizes and
    // wrapping follow it.
    m_list->setResizeMode(QListView::Adjust);
    // A view does not take ownership of its delegate; the list as parent does.
    m_delegate = new IconRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    panelLayout->addWidget(m_list);
    layout->addWidget(panel, 1);

    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("lblInfo"));
    m_info->setWordWrap(true);
    m_info->setAlignment(Qt::AlignCenter);
    // The status line sits on the screen's dark background.
    m_info->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    layout->addWidget(m_info);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("buttonBar"));
    m_buttons = new QHBoxLayout(bar);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(10);
    m_back = new QPushButton(tr("Back"), bar);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_back->setIcon(svgIcon(images::back));
    m_back->setIconSize(QSize(ButtonIconSide, ButtonIconSide));
    m_back->setMinimumHeight(ButtonHeight);
    m_back->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // With one more button the stretches are 1, 2 and 1, so Back gets about a quarter of the bar;
    // with two more, about a fifth.
    m_buttons->addWidget(m_back, 1);
    m_buttons->addStretch(2);
    layout->addWidget(bar);

    m_busy = new BusyIndicator(this);
    m_busy->setObjectName(QStringLiteral("progress"));
    m_busy->hide();

    bindFontToWidth(m_back, this, m_look.buttonFont);
    bindFontToWidth(m_info, this, m_look.infoFont);
    bindFontToWidth(m_title, this, m_look.titleFont);

    connect(m_back, &QPushButton::clicked, this, &ListScreen::backClicked);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            Q_EMIT rowClicked(index.row());
    });
}

void ListScreen::setHeaderTitle(const QString &title)
{
    m_title->setText(title);
}

QString ListScreen::headerTitle() const
{
    return m_title->text();
}

QPushButton *ListScreen::addButton(const QString &objectName, const QString &text, const QString &iconResource)
{
    // Back's parent is the bar, which is not kept in a member of its own.
    auto *button = new QPushButton(text, m_back->parentWidget());
    button->setObjectName(objectName);
    if (!iconResource.isEmpty()) {
        button->setIcon(svgIcon(iconResource));
        button->setIconSize(QSize(ButtonIconSide, ButtonIconSide));
        // Puts the icon after the text.
        button->setLayoutDirection(Qt::RightToLeft);
    }
    button->setMinimumHeight(ButtonHeight);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // After the stretch that follows Back: Back stays at the left, the
    // others gather at the right.
    m_buttons->addWidget(button, 1);
    bindFontToWidth(button, this, m_look.buttonFont);
    return button;
}

void ListScreen::setBusy(bool busy)
{
    m_busy->setVisible(busy);
    if (busy) {
        // The size hint is read afresh at each showing. Raising the indicator matters because
        // child widgets made after it would otherwise be stacked above it.
        placeBusyIndicator();
        m_busy->raise();
    }
}

bool ListScreen::busy() const
{
    // isVisible() would be false while the screen itself is not shown; isHidden() tells only
    // whether the indicator was hidden, so a screen set busy before it opens already reports it.
    return !m_busy->isHidden();
}

QWidget *ListScreen::busyIndicator() const
{
    return m_busy;
}

void ListScreen::resizeEvent(QResizeEvent *event)
{
    platform::View::resizeEvent(event);
    placeBusyIndicator();
}

void ListScreen::placeBusyIndicator()
{
    QRect r(QPoint(0, 0), m_busy->sizeHint());
    // On a screen 800 high with the default offset of 50, the centre lies at 350.
    r.moveCenter(QPoint(width() / 2, height() / 2 - m_look.busyAboveCentre));
    m_busy->setGeometry(r);
}

} // namespace views
