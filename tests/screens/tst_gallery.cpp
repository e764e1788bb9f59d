// The gallery: every screen in the states a driver meets (empty, busy,
// failed, with rows), on the stand-in's demo data, at a phone's 480 x 800,
// a tablet's 800 x 1280 and a phone on its side, 800 x 480. Each screen is
// reached once and turned through the three sizes, starting at a different
// one from shot to shot, so both a screen made at a size and one resized to
// it are seen. Each is saved as a screenshot, and fails when a label's, a
// button's, a row's or a grid cell's text does not fit its place (wrapping
// only where the screen lets it wrap, and only at a space), a row is taller
// than its list's view, the screen's status line cannot be read without
// scrolling, a part scrolls with no scroll bar in sight, a control lies
// outside the window or over another, or a button
// is too low to tap. The list screens' fonts, and
// the fonts and icons drawn in the pick and detail rows, are checked against
// their fractions of the screen's width at the same time. The longest
// questions a driver is asked (a change of device name, Clear Database) are
// saved at both phone sizes too, and fail unless each is read whole inside
// the window.

#include "support/MessageReading.h"
#include "support/ScreenHarness.h"

#include "Control.h"
#include "components/DeviceChange.h"
#include "components/LocalConfigDB.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "views/ActualReturns.h"
#include "views/Screens.h"
#include "views/SignaturePad.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/FontBinding.h"
#include "views/kit/IconRowDelegate.h"
#include "views/kit/ListScreen.h"
#include "views/kit/RowListModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPaintEngine>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QSqlQuery>
#include <QSvgRenderer>
#include <QTableView>
#include <QTextItem>

using namespace Qt::StringLiterals;
using backoffice::Behaviour;
using components::StateName;

namespace {

// What the rows of a screen's list are held to, as fractions of the
// screen's width.
struct RowLook {
    const char *list = nullptr; // the list's object name; none: not checked
    double label = 0;           // bold
    double message = 0;         // normal weight
    double icon = 0;            // 0: not checked
};

// The pick rows: label 24 and message 20 at 480 wide.
constexpr RowLook PickRows{"list", 24.0 / 480, 20.0 / 480};
// The detail rows: headline and message at the same size.
constexpr RowLook DetailRows{"listDetails", 0.036, 0.036, 0.15};

// A state of a screen, and what the gallery expects of it.
struct Shot {
    const char *screen;
    const char *state;
    // The list screens' font fractions of the width (0: not a list screen).
    double buttonFont = 0;
    double infoFont = 0;
    RowLook rows = {};
    // The screen fits the window at every size: nothing of it scrolls but
    // its lists and text areas.
    bool fits = false;
    // Set while a screen that is not ours to change still misfits.
    const char *knownMisfit = nullptr;
};

const Shot Shots[] = {
    {"home", "menu"},
    {"settings", "stored", 0, 0, {}, true},
    {"settings", "pinging", 0, 0, {}, true},
    // The newest result reads whole in the window, however long; the panels
    // above it may scroll for it on a screen on its side.
    {"settings", "long result"},
    // A change that sends signed jobs first (one refused), sets jobs aside
    // and keeps the refused one and a return: the longest result.
    {"settings", "sent first, set aside, kept"},
    {"settings", "refused"},
    {"todo", "empty", 0.036, 0.032},
    {"todo", "downloading", 0.036, 0.032},
    {"todo", "failed", 0.036, 0.032},
    {"todo", "rows", 0.036, 0.032},
    {"sync", "empty", 0.036, 0.032},
    {"sync", "rows", 0.036, 0.032},
    {"sync", "sending", 0.036, 0.032},
    {"returns", "empty", 0.036, 0.032},
    {"returns", "rows", 0.036, 0.032},
    {"returns", "offloading", 0.036, 0.032},
    {"schedule", "downloading", 0.032, 0.032},
    {"schedule", "failed", 0.032, 0.032},
    {"search", "empty", 16.0 / 480, 0.032},
    {"search", "searching", 16.0 / 480, 0.032},
    {"search", "rows", 16.0 / 480, 0.032},
    {"availability", "loading", 16.0 / 480, 0.032},
    {"availability", "rows", 16.0 / 480, 0.032},
    {"details", "delivery", 0, 0, DetailRows},
    {"pick", "rows", 0, 0, PickRows, true},
    {"pick", "long serial", 0, 0, PickRows, true},
    {"signature", "mobile"},
    {"signature", "failed"},
    {"details", "counter", 0, 0, DetailRows},
    {"signature", "counter"},
};

const QSize Sizes[] = {{480, 800}, {800, 1280}, {800, 480}};

// A finger needs this much height to hit a button.
constexpr int TapHeight = 44;

QString name(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Inside a scrolled area its controls may lie beyond the window.
bool scrolled(const QWidget *w, const QWidget *top)
{
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(p))
            return true;
    return false;
}

QString labelMisfit(const QLabel *l)
{
    if (l->text().isEmpty() || !l->pixmap().isNull())
        return {};
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    if (l->wordWrap()) {
        if (l->heightForWidth(l->width()) > l->height())
            return QStringLiteral("label %1 \"%2\" wraps taller than its %3 px").arg(name(l), l->text()).arg(l->height());
        return {};
    }
    const QSize need = QFontMetrics(l->font()).size(0, l->text());
    if (need.width() > room.width() || need.height() > room.height())
        return QStringLiteral("label %1 \"%2\" needs %3x%4, has %5x%6")
            .arg(name(l), l->text())
            .arg(need.width())
            .arg(need.height())
            .arg(room.width())
            .arg(room.height());
    return {};
}

QString buttonMisfit(const QAbstractButton *b)
{
    if (b->text().isEmpty())
        return {};
    QSize need;
    QSize room = b->size();
    if (auto *push = qobject_cast<const QPushButton *>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push).size();
        need = QFontMetrics(push->font()).size(Qt::TextShowMnemonic, push->text());
        if (!push->icon().isNull())
            need.rwidth() += push->iconSize().width() + 4;
    } else {
        need = b->sizeHint();
    }
    if (need.width() > room.width() || need.height() > room.height())
        return QStringLiteral("button %1 \"%2\" needs %3x%4, has %5x%6")
            .arg(name(b), b->text())
            .arg(need.width())
            .arg(need.height())
            .arg(room.width())
            .arg(room.height());
    return {};
}

QStringList rowMisfits(const QListView *list)
{
    QStringList out;
    auto *rows = qobject_cast<views::IconRowDelegate *>(list->itemDelegate());
    if (!rows || !list->model())
        return out;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        if (!rows->showsWhole(list, index))
            out.append(QStringLiteral("row %1 of %2 \"%3\" / \"%4\" is cut")
                           .arg(r)
                           .arg(name(list), index.data().toString(),
                                index.data(views::RowListModel::MessageRole).toString()));
        // The list's own box cuts a row taller than its view.
        if (list->visualRect(index).height() > list->viewport()->height())
            out.append(QStringLiteral("row %1 of %2 \"%3\" is %4 px high, its list's view %5 px")
                           .arg(r)
                           .arg(name(list), index.data().toString())
                           .arg(list->visualRect(index).height())
                           .arg(list->viewport()->height()));
        // A line breaks only at a space: a code or a word is never split.
        const views::IconRowDelegate::RowText drawn = rows->rowText(list, index);
        for (const auto &[lines, text] : {std::pair{drawn.label, index.data().toString()},
                                          std::pair{drawn.message, index.data(views::RowListModel::MessageRole).toString()}}) {
            QString joined = lines.join(u' ');
            joined.replace(QChar::Nbsp, u' ');
            if (lines.size() > 1 && joined.simplified() != text.simplified())
                out.append(QStringLiteral("row %1 of %2 breaks \"%3\" inside a word: \"%4\"")
                               .arg(r)
                               .arg(name(list), text, lines.join(u" / ")));
        }
    }
    return out;
}

QStringList gridMisfits(const QTableView *grid)
{
    QStringList out;
    const QAbstractItemModel *model = grid->model();
    if (!model)
        return out;
    const int padding = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    const QFontMetrics cells(grid->font());
    const QFontMetrics headers(grid->horizontalHeader()->font());
    for (int c = 0; c < model->columnCount(); ++c) {
        const int room = grid->columnWidth(c) - padding;
        const QString header = model->headerData(c, Qt::Horizontal).toString();
        if (headers.horizontalAdvance(header) > room)
            out.append(QStringLiteral("header \"%1\" wider than its column").arg(header));
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString text = model->index(r, c).data().toString();
            // Cells wrap at spaces; a word never breaks.
            const QRect need = cells.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
            bool wordTooWide = false;
            for (const QString &word : text.split(u' ', Qt::SkipEmptyParts))
                wordTooWide = wordTooWide || cells.horizontalAdvance(word) > room;
            if (wordTooWide || need.height() > grid->rowHeight(r))
                out.append(QStringLiteral("cell %1,%2 \"%3\" does not fit").arg(r).arg(c).arg(text));
        }
    }
    return out;
}

// A paint device that keeps what is drawn on it: each piece of text with
// its font, and where each picture goes. A list rendered on it shows what
// its rows really draw.
class DrawnRecorder : public QPaintDevice {
public:
    struct Text {
        QPointF at;
        QString text;
        QFont font;
    };
    explicit DrawnRecorder(QSize size) : m_size(size), m_engine(this) {}

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<Text> &texts() const { return m_texts; }
    // The transforms vector art was drawn under (each once, in order): a
    // picture drawn from a drawing maps its view box to its place.
    const QList<QTransform> &artTransforms() const { return m_art; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(DrawnRecorder *device) : QPaintEngine(AllFeatures), m_device(device) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            m_device->m_texts.append({m_transform.map(p), item.text(), item.font()});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawRects(const QRectF *, int) override { art(); }
        void drawLines(const QLineF *, int) override { art(); }
        void drawEllipse(const QRectF &) override { art(); }
        void drawPath(const QPainterPath &) override { art(); }
        void drawPoints(const QPointF *, int) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { art(); }
        void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}

    private:
        void art()
        {
            if (m_device->m_art.isEmpty() || m_device->m_art.constLast() != m_transform)
                m_device->m_art.append(m_transform);
        }
        DrawnRecorder *m_device;
        QTransform m_transform;
    };

    QSize m_size;
    mutable Engine m_engine;
    QList<Text> m_texts;
    QList<QTransform> m_art;
};

int pixelSize(const QFont &f)
{
    return f.pixelSize() > 0 ? f.pixelSize() : QFontInfo(f).pixelSize();
}

// Where the rows of the list draw other fonts or icons than the screen's
// width asks for.
QStringList rowLookMisfits(const QListView *list, const RowLook &look, int screenWidth)
{
    QStringList out;
    DrawnRecorder drawn(list->viewport()->size());
    list->viewport()->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const int label = views::fontPixelSizeForWidth(screenWidth, look.label);
    const int message = views::fontPixelSizeForWidth(screenWidth, look.message);
    const int icon = int(std::lround(screenWidth * look.icon));
    int checked = 0;
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        const QRect row = list->visualRect(index);
        if (!row.intersects(list->viewport()->rect()))
            continue;
        const QString labelText = index.data().toString();
        const QString messageText = index.data(views::RowListModel::MessageRole).toString().simplified();
        for (const DrawnRecorder::Text &t : drawn.texts()) {
            if (!row.contains(t.at.toPoint()))
                continue;
            QString shown = t.text;
            shown.remove(QChar(0x2026));
            shown = shown.simplified();
            if (shown.isEmpty())
                continue;
            const bool isLabel = labelText.simplified().contains(shown);
            if (!isLabel && !messageText.contains(shown))
                continue;
            ++checked;
            const int want = isLabel ? label : message;
            if (pixelSize(t.font) != want || t.font.bold() != isLabel)
                out.append(QStringLiteral("row %1 of %2: \"%3\" drawn %4 px%5, wants %6 px%7")
                               .arg(r)
                               .arg(name(list), t.text)
                               .arg(pixelSize(t.font))
                               .arg(t.font.bold() ? u" bold"_s : QString())
                               .arg(want)
                               .arg(isLabel ? u" bold"_s : QString()));
        }
        if (look.icon > 0) {
            // The row's icon is the leftmost drawing placed inside the row;
            // its view box is mapped on to the icon's square. A row too low
            // for it cuts it to the row, keeping the margin it has at its left.
            const QString resource = index.data(views::RowListModel::IconResourceRole).toString();
            const QSizeF box = QSvgRenderer(resource).viewBoxF().size();
            const QTransform *placed = nullptr;
            for (const QTransform &t : drawn.artTransforms()) {
                const QPointF at(t.dx(), t.dy());
                if (at.x() > row.left() && row.contains(at.toPoint()) && (!placed || t.dx() < placed->dx()))
                    placed = &t;
            }
            if (!placed || box.isEmpty()) {
                out.append(QStringLiteral("row %1 of %2 draws no icon").arg(r).arg(name(list)));
                continue;
            }
            const QSizeF side(box.width() * placed->m11(), box.height() * placed->m22());
            const int margin = int(std::lround(placed->dx() - row.left()));
            const int want = std::min(icon, row.height() - 2 * margin);
            if (std::lround(side.width()) != want && std::lround(side.height()) != want)
                out.append(QStringLiteral("row %1 of %2: icon %3x%4, wants %5x%5")
                               .arg(r)
                               .arg(name(list))
                               .arg(side.width())
                               .arg(side.height())
                               .arg(want));
        }
    }
    if (checked == 0)
        out.append(QStringLiteral("%1 draws no row text").arg(name(list)));
    return out;
}

// What a driver reads or taps, or a group holding such. A layer that lets
// taps through (a panel's background, the picture behind the signature pad)
// is none, nor is the busy indicator that turns over a list.
bool isControl(const QWidget *w)
{
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || w->testAttribute(Qt::WA_TransparentForMouseEvents))
        return false;
    if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w)
        || qobject_cast<const QAbstractScrollArea *>(w) || qobject_cast<const views::SignaturePad *>(w))
        return true;
    if (auto *l = qobject_cast<const QLabel *>(w))
        return !l->text().isEmpty() || !l->pixmap().isNull();
    const auto children = w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.cbegin(), children.cend(), [](const QWidget *c) { return isControl(c); });
}

// Two controls of one parent that lie over each other, in part or whole.
QStringList overlaps(const QWidget *parent)
{
    QStringList out;
    // The inner parts of a list or a text area are the scroll area's own.
    if (qobject_cast<const QAbstractScrollArea *>(parent))
        return out;
    QList<const QWidget *> controls;
    for (const QWidget *c : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (isControl(c))
            controls.append(c);
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (const QRect both = controls[i]->geometry() & controls[j]->geometry(); !both.isEmpty())
                out.append(QStringLiteral("%1 and %2 overlap by %3x%4")
                               .arg(name(controls[i]), name(controls[j]))
                               .arg(both.width())
                               .arg(both.height()));
    return out;
}

// A screen's status line (the newest result, a refusal) that cannot be read
// whole without scrolling: part of it lies beyond the view of the area that
// scrolls it.
QStringList unreadStatus(const QWidget *view)
{
    QStringList out;
    for (const QLabel *l : view->findChildren<QLabel *>()) {
        if (!l->isVisible() || l->text().isEmpty() || (l->objectName() != "lblInfo"_L1 && l->objectName() != "info"_L1))
            continue;
        for (const QWidget *p = l->parentWidget(); p && p != view; p = p->parentWidget()) {
            auto *area = qobject_cast<const QAbstractScrollArea *>(p);
            if (!area)
                continue;
            const QRect shown(l->mapTo(area->viewport(), QPoint(0, 0)), l->size());
            if (!area->viewport()->rect().contains(shown))
                out.append(QStringLiteral("label %1 \"%2\" is cut by %3: %4 of its %5 px show")
                               .arg(name(l), l->text(), name(area))
                               .arg((shown & area->viewport()->rect()).height())
                               .arg(l->height()));
            break;
        }
    }
    return out;
}

// The parts of a screen that scroll with nothing to show it: no scroll bar
// in sight, so what lies beyond the view cannot be known to be there.
QStringList hiddenScrolling(const QWidget *view)
{
    QStringList out;
    for (const QScrollArea *area : view->findChildren<QScrollArea *>()) {
        const QScrollBar *bar = area->verticalScrollBar();
        if (area->isVisible() && bar->maximum() > 0 && (!bar->isVisible() || bar->width() < 6))
            out.append(QStringLiteral("%1 scrolls by %2 px with no scroll bar shown").arg(name(area)).arg(bar->maximum()));
    }
    return out;
}

// The parts of a screen that scroll because the window is too short.
QStringList scrolling(const QWidget *view)
{
    QStringList out;
    for (const QScrollArea *area : view->findChildren<QScrollArea *>())
        if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
            out.append(QStringLiteral("%1 scrolls by %2 px").arg(name(area)).arg(area->verticalScrollBar()->maximum()));
    return out;
}

// What does not fit on the active screen and its title content.
QStringList misfits(QWidget *window, platform::View *view)
{
    QStringList out;
    QList<QWidget *> widgets{view};
    widgets += view->findChildren<QWidget *>();
    if (QWidget *title = view->titleContent()) {
        widgets.append(title);
        widgets += title->findChildren<QWidget *>();
    }
    const QRect screen = window->rect();
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        w->ensurePolished();
        if (!scrolled(w, view) && !screen.contains(QRect(w->mapTo(window, QPoint(0, 0)), w->size())))
            out.append(QStringLiteral("%1 lies outside the window").arg(name(w)));
        out += overlaps(w);
        if (auto *l = qobject_cast<QLabel *>(w))
            out.append(labelMisfit(l));
        else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            out.append(buttonMisfit(b));
            if (b->height() < TapHeight)
                out.append(QStringLiteral("button %1 is %2 px high, under %3").arg(name(b)).arg(b->height()).arg(TapHeight));
        }
        else if (auto *list = qobject_cast<QListView *>(w))
            out += rowMisfits(list);
        else if (auto *grid = qobject_cast<QTableView *>(w))
            out += gridMisfits(grid);
    }
    out += unreadStatus(view);
    out += hiddenScrolling(view);
    out.removeAll(QString());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(RowLook)

class GalleryTest : public QObject {
    Q_OBJECT

    ScreenHarness *m_h = nullptr;
    ScreenHarness &h() { return *m_h; }

    bool push(platform::ViewFactory factory, const QString &screen)
    {
        h().navigator()->pushView(std::move(factory), views::viewStateData(h().session->viewState()));
        return h().waitForView(screen);
    }
    // The demo jobs of VAN-01, downloaded as Refresh would; their work ids
    // in list order.
    QList<qint32> download()
    {
        QList<qint32> ids;
        if (!h().session->startDownload([] { return true; }) || !h().waitFor([&] { return !h().session->downloading(); }))
            return ids;
        const auto todo = h().session->localDB()->toDoList();
        for (int i = 0; i < todo->length(); ++i)
            ids.append(todo->getItemAt(i).objectAs<components::JobListItem>()->workid);
        return ids;
    }
    // The demo jobs downloaded, each then moved on (parked, to return).
    template <typename Result>
    bool downloadAnd(Result (components::LocalDB::*move)(qint32))
    {
        const QList<qint32> ids = download();
        for (qint32 id : ids)
            (h().session->localDB().get()->*move)(id);
        return !ids.isEmpty();
    }
    template <typename Screen>
    Screen *active()
    {
        return qobject_cast<Screen *>(h().active());
    }
    bool clickRow(int row)
    {
        auto *screen = active<views::ListScreen>();
        QListView *list = screen ? screen->list() : nullptr;
        if (!list || !list->model() || row >= list->model()->rowCount())
            return false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        return true;
    }
    QString info() { return h().find<QLabel>(QStringLiteral("lblInfo"))->text(); }
    bool busy() { return h().find<QWidget>(QStringLiteral("progress"))->isVisible(); }

    // Opens the job with that reference on the job details screen.
    bool openJob(const QString &documentRef)
    {
        if (download().isEmpty())
            return false;
        const auto todo = h().session->localDB()->toDoList();
        for (int i = 0; i < todo->length(); ++i) {
            if (todo->getItemAt(i).objectAs<components::JobListItem>()->workdoc->documentRef() != documentRef)
                continue;
            h().vs().setListData(todo);
            h().vs().setSelected(i);
            h().vs().setState(StateName::NEW_DETAILS);
            return push(views::jobDetailsScreen(*h().session), QStringLiteral("DocumentDetails"));
        }
        return false;
    }

    bool reach(const QString &screen, const QString &state)
    {
        ScreenHarness &h = this->h();
        components::Session &s = *h.session;
        if (screen == "home"_L1) {
            // Back from a screen: the home screen counts the downloaded jobs.
            return !download().isEmpty() && push(views::toDoListScreen(s), QStringLiteral("ToDoList"))
                   && h.click(QStringLiteral("btnBack")) && h.waitForView(QStringLiteral("WrenfoldHome"));
        }
        if (screen == "settings"_L1) {
            if (state == "long result"_L1 && !downloadAnd(&components::LocalDB::parkDocument))
                return false;
            const bool setAside = state == "sent first, set aside, kept"_L1;
            if (setAside) {
                const QList<qint32> ids = download();
                if (ids.size() < 3)
                    return false;
                s.localDB()->parkDocument(ids[0]);
                s.localDB()->parkDocument(ids[1]);
            }
            if (!push(views::configScreen(s), QStringLiteral("Config")))
                return false;
            if (state == "stored"_L1)
                return true;
            if (state == "long result"_L1 || setAside) {
                // A change of name that sends a parked job first, which the
                // office refuses: the send-first result and the change's.
                if (!h.click(QStringLiteral("btnPing"))
                    || !h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).startsWith(u"Connection Successful"_s); }))
                    return false;
                Behaviour refuse = Behaviour::answerWith(amf::Value(false));
                if (setAside)
                    refuse.once();
                h.control().set(QStringLiteral("syncHireMovement"), refuse);
                h.find<QLineEdit>(QStringLiteral("txtDevice"))->setText(QStringLiteral("COUNTER-01"));
                return h.click(QStringLiteral("btnVerify")) && h.waitFor([&] { return h.messageBox() != nullptr; })
                       && h.answerBox(QStringLiteral("Yes"))
                       && h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).contains(u"sent first"_s) && !busy(); });
            }
            if (state == "refused"_L1) {
                // Another office asked for while a download runs.
                h.control().set(QStringLiteral("getSigcapQueueIdsForDevice"), Behaviour::hold());
                if (!s.startDownload([] { return true; }))
                    return false;
                const QString storedPort = h.find<QLineEdit>(QStringLiteral("txtPort"))->text();
                h.find<QLineEdit>(QStringLiteral("txtPort"))->setText(QStringLiteral("19302"));
                return h.click(QStringLiteral("btnPing"))
                       && h.waitFor([&] { return h.text(QStringLiteral("lblInfo")).startsWith(u"The server cannot be changed"_s); })
                       && h.find<QLineEdit>(QStringLiteral("txtPort"))->text() == storedPort
                       && h.text(QStringLiteral("lblInfo")).contains(u"Asked for the server 127.0.0.1:19302"_s);
            }
            h.control().set(QStringLiteral("ping"), Behaviour::hold());
            return h.click(QStringLiteral("btnPing")) && h.waitFor([&] { return busy(); });
        }
        if (screen == "todo"_L1) {
            if (state == "rows"_L1 && download().isEmpty())
                return false;
            if (state == "downloading"_L1)
                h.control().set(QStringLiteral("getSigcapQueueIdsForDevice"), Behaviour::hold());
            if (state == "failed"_L1)
                h.control().set(QStringLiteral("getBatch_id"), Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("down")));
            h.vs().setState(StateName::VIEW_TODO_LIST);
            if (!push(views::toDoListScreen(s), QStringLiteral("ToDoList")))
                return false;
            auto *todo = active<views::ToDoList>();
            if (state == "rows"_L1)
                return todo->model()->count() == 3;
            if (state == "downloading"_L1)
                return h.click(QStringLiteral("btnRefresh"))
                       && h.waitFor([&] { return !todo->refreshButton()->isEnabled() && !info().isEmpty(); });
            if (state == "failed"_L1)
                return h.click(QStringLiteral("btnRefresh")) && h.waitFor([&] { return info() == views::ToDoList::NoServerText; });
            return true;
        }
        if (screen == "sync"_L1) {
            if (state != "empty"_L1 && !downloadAnd(&components::LocalDB::parkDocument))
                return false;
            if (!push(views::syncListScreen(s), QStringLiteral("SyncList")))
                return false;
            auto *sync = active<views::SyncList>();
            if (!h.waitFor([&] { return info() == views::SyncList::ConnectivityOkText; }))
                return false;
            if (state == "sending"_L1) {
                h.control().set(QStringLiteral("syncHireMovement"), Behaviour::hold());
                return clickRow(0) && h.waitFor([&] { return sync->busy(); });
            }
            return true;
        }
        if (screen == "returns"_L1) {
            if (state != "empty"_L1 && !downloadAnd(&components::LocalDB::setToReturn))
                return false;
            if (!push(views::returnsScreen(s), QStringLiteral("ActualReturns")))
                return false;
            auto *returns = active<views::ActualReturns>();
            if (state == "empty"_L1) {
                h.settle(200);
                return true;
            }
            if (!h.waitFor([&] { return returns->offloadButton()->isEnabled(); }))
                return false;
            if (state == "offloading"_L1) {
                h.control().set(QStringLiteral("physicalReturns"), Behaviour::hold());
                return h.click(QStringLiteral("btnOffload")) && h.waitFor([&] { return returns->busy(); });
            }
            return true;
        }
        if (screen == "schedule"_L1) {
            if (state == "downloading"_L1)
                h.control().set(QStringLiteral("getSigcapQueueIdsForDevice"), Behaviour::hold());
            else
                h.control().set(QStringLiteral("getBatch_id"), Behaviour::error(QStringLiteral("Server.Processing"), QStringLiteral("down")));
            if (!push(views::workScheduleScreen(s), QStringLiteral("GetWork")))
                return false;
            if (state == "downloading"_L1)
                return h.waitFor([&] { return !info().isEmpty() && !h.find<QPushButton>(QStringLiteral("btnRefresh"))->isEnabled(); });
            return h.waitFor([&] { return info() == views::ToDoList::NoServerText; });
        }
        if (screen == "search"_L1 || screen == "availability"_L1) {
            h.vs().setState(StateName::PLANT_SEARCH);
            if (!push(views::plantSearchScreen(s), QStringLiteral("PlantSearch")))
                return false;
            if (state == "empty"_L1)
                return true;
            if (state == "searching"_L1)
                h.control().set(QStringLiteral("searchPdesc"), Behaviour::hold());
            auto *list = h.find<QListView>(QStringLiteral("lstSearch"));
            // Every plant of the demo data.
            if (!h.type(QStringLiteral("txtWord"), QStringLiteral("a")) || !h.click(QStringLiteral("btnSearch")))
                return false;
            if (state == "searching"_L1)
                return h.waitFor([&] { return busy(); });
            if (!h.waitFor([&] { return list->model()->rowCount() >= 5; }))
                return false;
            if (screen == "search"_L1)
                return true;
            if (state == "loading"_L1)
                h.control().set(QStringLiteral("getAvailability"), Behaviour::hold());
            // The barrier: three depots, the longest counts.
            int barrier = -1;
            for (int r = 0; r < list->model()->rowCount(); ++r)
                if (list->model()->index(r, 0).data().toString() == "Pedestrian barrier"_L1)
                    barrier = r;
            if (barrier < 0)
                return false;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(barrier, 0)).center());
            if (!h.waitForView(QStringLiteral("Availability")))
                return false;
            if (state == "loading"_L1)
                return h.waitFor([&] { return busy(); });
            return h.waitFor([&] { return h.find<QTableView>(QStringLiteral("gridStatus"))->model()->rowCount() == 3; });
        }
        if (state == "counter"_L1)
            h.vs().setRunMode(components::RunMode::COUNTER);
        if (screen == "details"_L1)
            return openJob(QStringLiteral("DEL-5001"));
        if (screen == "pick"_L1) {
            if (state == "long serial"_L1) {
                // A plant code without a space, and a long serial number.
                QSqlQuery q(h.office->store->database());
                if (!q.exec(u"UPDATE singles SET reg = 'GEN6KVA-7010', serial_no = 'SN-S7010' WHERE id = 8001"_s)
                    || !q.exec(u"UPDATE singles SET serial_no = 'SN-10102 NORTHGATE BAY 14' WHERE id = 8002"_s))
                    return false;
            }
            if (!openJob(QStringLiteral("DEL-5001")))
                return false;
            auto *lines = h.find<QListView>(QStringLiteral("listDetails"));
            QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->visualRect(lines->model()->index(0, 0)).center());
            return h.waitForView(QStringLiteral("PickSingle"))
                   && h.waitFor([&] { return h.find<QListView>(QStringLiteral("list"))->model()->rowCount() > 0; });
        }
        if (screen == "signature"_L1) {
            // The collection: its items are known, so it can be signed at once.
            if (!openJob(QStringLiteral("COL-5002")) || !h.click(QStringLiteral("btnProcess"))
                || !h.waitForView(QStringLiteral("signReturn")))
                return false;
            if (state != "failed"_L1)
                return true;
            // Signed, but the office has taken the job back meanwhile: OK
            // cannot store the signature and says why.
            auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
            QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(40, 60));
            QTest::mouseMove(pad, QPoint(90, 80));
            QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(140, 70));
            s.localDB()->deleteDocument(s.viewState()->workId());
            return h.click(QStringLiteral("btnConfirm"))
                   && h.text(QStringLiteral("info")).startsWith(QLatin1String("The signature could not be stored: "));
        }
        return false;
    }

private Q_SLOTS:
    void screenFits_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("firstSize");
        QTest::addColumn<double>("buttonFont");
        QTest::addColumn<double>("infoFont");
        QTest::addColumn<RowLook>("rows");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("knownMisfit");
        int n = 0;
        for (const Shot &shot : Shots)
            QTest::addRow("%s-%s", shot.screen, shot.state)
                << QString::fromLatin1(shot.screen) << QString::fromLatin1(shot.state) << n++ % int(std::size(Sizes))
                << shot.buttonFont << shot.infoFont << shot.rows << shot.fits << QString::fromLatin1(shot.knownMisfit);
    }

    void screenFits()
    {
        QFETCH(QString, screen);
        QFETCH(QString, state);
        QFETCH(int, firstSize);
        QFETCH(double, buttonFont);
        QFETCH(double, infoFont);
        QFETCH(RowLook, rows);
        QFETCH(bool, fits);
        QFETCH(QString, knownMisfit);

        ScreenHarness harness;
        m_h = &harness;
        QVERIFY(harness.useOffice());
        QVERIFY(harness.storeDevice(QStringLiteral("VAN-01")));
        harness.start();
        harness.application->resize(Sizes[firstSize]);
        QVERIFY(harness.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(harness.waitFor([&] { return harness.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY2(reach(screen, state), qPrintable(screen + u'/' + state + u" not reached, on "_s + harness.activeName()));

        // Reached at one size, then turned through the others.
        QStringList problems;
        for (int i = 0; i < int(std::size(Sizes)); ++i) {
            const QSize size = Sizes[(firstSize + i) % int(std::size(Sizes))];
            harness.application->resize(size);
            harness.screenshot(QStringLiteral("gallery-%1-%2-%3x%4").arg(screen, state).arg(size.width()).arg(size.height()));
            const QString at = QStringLiteral("at %1x%2: ").arg(size.width()).arg(size.height());

            if (buttonFont > 0) {
                auto *list = qobject_cast<views::ListScreen *>(harness.active());
                QVERIFY(list);
                const int width = list->width();
                QCOMPARE(width, size.width());
                QCOMPARE(list->backButton()->font().pixelSize(), views::fontPixelSizeForWidth(width, buttonFont));
                QCOMPARE(list->info()->font().pixelSize(), views::fontPixelSizeForWidth(width, infoFont));
            }
            QStringList found = misfits(harness.application.get(), harness.active());
            if (screen == "signature"_L1) {
                // The status line keeps its upright share of the width (11 px
                // on a phone's 480): never a sliver on its side.
                const int px = QFontInfo(harness.find<QLabel>(QStringLiteral("info"))->font()).pixelSize();
                if (px < 11 || std::abs(px * 480.0 / size.width() - 11) > 1)
                    found.append(QStringLiteral("the status line is %1 px on a %2 px width").arg(px).arg(size.width()));
            }
            if (fits)
                found += scrolling(harness.active());
            if (rows.list) {
                auto *list = harness.find<QListView>(QString::fromLatin1(rows.list));
                QVERIFY(list);
                found += rowLookMisfits(list, rows, harness.active()->width());
            }
            for (const QString &p : found)
                problems.append(at + p);
        }

        // The failure message is cut short: each problem on its own line.
        for (const QString &p : problems)
            qWarning().noquote() << p;
        if (!knownMisfit.isEmpty())
            QEXPECT_FAIL("", qPrintable(knownMisfit), Continue);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; ")));
        m_h = nullptr;
    }

    void questionReadWhole_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QSize>("firstSize");
        const QSize phones[] = {{480, 800}, {800, 480}};
        for (const char *question : {"device-change", "clear"})
            for (const QSize &size : phones)
                QTest::addRow("%s-%dx%d", question, size.width(), size.height())
                    << QString::fromLatin1(question) << size;
    }

    // Each question in its longest form, every kind of job it names held
    // more than once: asked at one size, then turned to the other, the box
    // lies inside the window and all of the question can be read, its
    // last words (what is asked) too.
    void questionReadWhole()
    {
        QFETCH(QString, question);
        QFETCH(QSize, firstSize);
        const bool clear = question == "clear"_L1;

        ScreenHarness harness;
        m_h = &harness;
        QVERIFY(harness.useOffice());
        QVERIFY(harness.storeDevice(QStringLiteral("VAN-01")));
        if (clear) {
            // Jobs kept for an earlier name of the device are lost too.
            QVERIFY(harness.storeJobs(2, 0, 0));
            const components::LocalConfigDB stored(harness.dataDirectory());
            const QString office = components::DeviceChange::officeOf(stored.appserverAddress(), stored.appserverPort());
            QCOMPARE(components::LocalDB(harness.dataDirectory()).keepFor(QStringLiteral("VAN-02"), office).toDo, 2);
            QVERIFY(harness.storeJobs(0, 2, 2, 3));
        } else {
            QVERIFY(harness.storeJobs(2, 2, 2));
        }
        harness.start();
        harness.application->resize(firstSize);
        QVERIFY(harness.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(harness.waitFor([&] { return harness.vs().runMode() == components::RunMode::MOBILE; }));
        if (clear)
            QVERIFY(push(views::configScreen(*harness.session), QStringLiteral("Config")) && harness.click(QStringLiteral("btnInitDB")));
        else
            QVERIFY(harness.askDeviceChange(QStringLiteral("COUNTER-01")));
        messagebox::MessageBox *box = harness.messageBox();
        QVERIFY(box);
        const QString ends = clear ? QStringLiteral("GPS points are kept.") : QStringLiteral("Change to COUNTER-01?");
        QVERIFY2(box->message().endsWith(ends), qPrintable(box->message()));

        QStringList problems;
        const QSize other = firstSize.transposed();
        for (const QSize &size : {firstSize, other}) {
            harness.application->resize(size);
            harness.screenshot(QStringLiteral("gallery-question-%1-%2x%3%4")
                                   .arg(question)
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(size == firstSize ? QString() : QStringLiteral("-turned")));
            if (const QString unread = messagereading::unread(harness.messageBox()); !unread.isEmpty())
                problems.append(QStringLiteral("at %1x%2: %3").arg(size.width()).arg(size.height()).arg(unread));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; ")));
        // Still the open question, and still to be answered.
        QCOMPARE(harness.messageBox(), box);
        QVERIFY(harness.answerBox(QStringLiteral("No")));
        m_h = nullptr;
    }
};

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
