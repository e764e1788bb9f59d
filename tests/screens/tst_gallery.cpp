// The gallery: every screen in the states a driver meets (empty, busy,
// failed, with rows), on the stand-in's demo data, at a phone's 480 x 800
// and a tablet's 800 x 1280. Each is saved as a screenshot, and fails when a
// label's, a button's, a row's or a grid cell's text does not fit its place
// (wrapping only where the screen lets it wrap) or a control lies outside
// the window. The list screens' fonts are checked against their own
// fractions of the width at the same time.

#include "support/ScreenHarness.h"

#include "Control.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/Session.h"
#include "components/StateName.h"
#include "views/ActualReturns.h"
#include "views/Screens.h"
#include "views/SyncList.h"
#include "views/ToDoList.h"
#include "views/kit/FontBinding.h"
#include "views/kit/IconRowDelegate.h"
#include "views/kit/ListScreen.h"
#include "views/kit/RowListModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTableView>

using namespace Qt::StringLiterals;
using backoffice::Behaviour;
using components::StateName;

namespace {

// A state of a screen, and what the gallery expects of it.
struct Shot {
    const char *screen;
    const char *state;
    // The list screens' font fractions of the width (0: not a list screen).
    double buttonFont = 0;
    double infoFont = 0;
    // Set while a screen that is not ours to change still misfits.
    const char *knownMisfit = nullptr;
};

const Shot Shots[] = {
    {"home", "menu"},
    {"settings", "stored"},
    {"settings", "pinging"},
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
    {"details", "delivery"},
    {"pick", "rows"},
    {"signature", "mobile"},
    {"details", "counter"},
    {"signature", "counter"},
};

const QSize Sizes[] = {{480, 800}, {800, 1280}};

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
        if (auto *l = qobject_cast<QLabel *>(w))
            out.append(labelMisfit(l));
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            out.append(buttonMisfit(b));
        else if (auto *list = qobject_cast<QListView *>(w))
            out += rowMisfits(list);
        else if (auto *grid = qobject_cast<QTableView *>(w))
            out += gridMisfits(grid);
    }
    out.removeAll(QString());
    return out;
}

} // namespace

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
    bool downloadAnd(void (components::LocalDB::*move)(qint32))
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
            if (!push(views::configScreen(s), QStringLiteral("Config")))
                return false;
            if (state == "stored"_L1)
                return true;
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
            if (!openJob(QStringLiteral("DEL-5001")))
                return false;
            auto *lines = h.find<QListView>(QStringLiteral("listDetails"));
            QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->visualRect(lines->model()->index(0, 0)).center());
            return h.waitForView(QStringLiteral("PickSingle"))
                   && h.waitFor([&] { return h.find<QListView>(QStringLiteral("list"))->model()->rowCount() > 0; });
        }
        if (screen == "signature"_L1) {
            // The collection: its items are known, so it can be signed at once.
            return openJob(QStringLiteral("COL-5002")) && h.click(QStringLiteral("btnProcess"))
                   && h.waitForView(QStringLiteral("signReturn"));
        }
        return false;
    }

private Q_SLOTS:
    void screenFits_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("buttonFont");
        QTest::addColumn<double>("infoFont");
        QTest::addColumn<QString>("knownMisfit");
        for (const QSize &size : Sizes)
            for (const Shot &shot : Shots)
                QTest::addRow("%s-%s-%dx%d", shot.screen, shot.state, size.width(), size.height())
                    << QString::fromLatin1(shot.screen) << QString::fromLatin1(shot.state) << size << shot.buttonFont
                    << shot.infoFont << QString::fromLatin1(shot.knownMisfit);
    }

    void screenFits()
    {
        QFETCH(QString, screen);
        QFETCH(QString, state);
        QFETCH(QSize, size);
        QFETCH(double, buttonFont);
        QFETCH(double, infoFont);
        QFETCH(QString, knownMisfit);

        ScreenHarness harness;
        m_h = &harness;
        QVERIFY(harness.useOffice());
        QVERIFY(harness.storeDevice(QStringLiteral("VAN-01")));
        harness.start();
        harness.application->resize(size);
        QVERIFY(harness.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(harness.waitFor([&] { return harness.vs().runMode() == components::RunMode::MOBILE; }));
        QVERIFY2(reach(screen, state), qPrintable(screen + u'/' + state + u" not reached, on "_s + harness.activeName()));
        harness.screenshot(QStringLiteral("gallery-%1-%2-%3").arg(screen, state).arg(size.width()));

        if (buttonFont > 0) {
            auto *list = qobject_cast<views::ListScreen *>(harness.active());
            QVERIFY(list);
            const int width = list->width();
            QCOMPARE(width, size.width());
            QCOMPARE(list->backButton()->font().pixelSize(), views::fontPixelSizeForWidth(width, buttonFont));
            QCOMPARE(list->info()->font().pixelSize(), views::fontPixelSizeForWidth(width, infoFont));
        }

        const QStringList problems = misfits(harness.application.get(), harness.active());
        if (!knownMisfit.isEmpty())
            QEXPECT_FAIL("", qPrintable(knownMisfit), Continue);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; ")));
        m_h = nullptr;
    }
};

QTEST_MAIN(GalleryTest)
#include "tst_gallery.moc"
