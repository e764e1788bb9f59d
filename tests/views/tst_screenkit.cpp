// The list-screen kit: the frame and its controls, the row model and its
// removal by work id, the row painter, fonts bound to the width, the images.
#include "components/LocalDB.h"
#include "platform/ActionBar.h"
#include "platform/ViewNavigator.h"
#include "views/kit/FontBinding.h"
#include "views/kit/IconRowDelegate.h"
#include "views/kit/KitImages.h"
#include "views/kit/ListScreen.h"
#include "views/kit/RowListModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

using namespace views;

namespace {

// A null description, the default, leaves the item without one and its flag untouched. An empty
// but non-null text would count as a description.
amf::Value jobRow(qint32 workId, const QString &description = {})
{
    auto item = std::make_shared<components::JobListItem>();
    item->workid = workId;
    if (!description.isNull()) {
        item->docDescription = description;
        item->hasDocDescription = true;
    }
    return amf::Value(item);
}

// An object without a class, unlike the typed items of jobRow(). Its kind picks the icon in
// functionsGiveTheRoles(): 1 has one, 2 has none.
amf::Value plainRow(const QString &name, const QString &town, int kind)
{
    auto o = amf::GenericObject::make({}, true);
    o->setDynamic(QStringLiteral("name"), name);
    o->setDynamic(QStringLiteral("town"), town);
    o->setDynamic(QStringLiteral("kind"), amf::Value(kind));
    return amf::Value(o);
}

// Reads by member name, so it serves typed job items and plain objects alike. A row that is not an
// object gives a null text.
QString memberText(const amf::Value &row, const char *name)
{
    return row.isObject() ? row.objectValue()->member(QString::fromLatin1(name)).stringValue() : QString();
}

// Gives one entry for each row, in row order; rows without an id appear as -1 and are not left
// out.
QList<qint32> idsOf(const JobListModel &m)
{
    QList<qint32> ids;
    for (int r = 0; r < m.count(); ++r)
        ids.append(m.workIdAt(r));
    return ids;
}

// A few job rows, set up the way the list screens show them.
void showJobRows(JobListModel &model)
{
    // Four rows, and the tests rely on that: rowTapReportsTheRow() clicks rows 0, 2 and 3 and
    // treats 3 as the last one.
    model.setLabelFunction([](const amf::Value &row) { return memberText(row, "docDescription"); });
    model.setMessageFunction([](const amf::Value &row) {
        const qint32 id = row.objectValue()->member(QStringLiteral("workid")).intValue();
        return QStringLiteral("Job %1, Unit 4 Riverside Industrial Estate, Long Lane, Northfield").arg(id);
    });
    model.setIconFunction([](const amf::Value &row) {
        // Odd ids get the delivery image and even ones the collection image, which agrees with the
        // descriptions below: 11 is a delivery, 12 a collection.
        return row.objectValue()->member(QStringLiteral("workid")).intValue() % 2 ? images::delivery
                                                                                   : images::collection;
    });
    model.setDecorator(images::decorator);
    model.setRows({jobRow(11, QStringLiteral("Delivery")), jobRow(12, QStringLiteral("Collection")),
                   jobRow(13, QStringLiteral("Delivery")), jobRow(14, QStringLiteral("Collection"))});
}

// The model is declared after the screen and so destroyed before it. That order works because a Qt
// item view lets go of a model that is destroyed.
struct ScreenFixture {
    ListScreen screen;
    JobListModel model;

    // The screen is only sized here, not shown. Tests that read positions or send clicks show it
    // themselves and wait for the window first.
    explicit ScreenFixture(int width = 480, int height = 800)
    {
        showJobRows(model);
        screen.list()->setModel(&model);
        screen.setHeaderTitle(QStringLiteral("To Do List"));
        screen.resize(width, height);
    }
};

} // namespace

// Each test builds its own models and screens, so the tests do not depend on their order. Two of
// them also write a picture next to the test program.
class ScreenKitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs the test once for
    // each row that one adds.
    void removeByWorkId_data();
    void removeByWorkId();
    void workIdsOfPlainRowsAndStrays();
    void collectionRowsAreTheCollectionsSource();
    void functionsGiveTheRoles();
    void controlsAreFoundByName();
    void busyIndicatorStartsHiddenAndFollowsSetBusy();
    void addedButtonsJoinTheBarInOrder();
    void headerDoubleClickAndBackAreReported();
    void rowTapReportsTheRow();
    void fontsFollowTheWidth_data();
    void fontsFollowTheWidth();
    void rebindingReplacesTheBinding();
    void rowsFitTheirContent();
    void everyImageLoadsAndDraws();
    void screenshot();
};

void ScreenKitTest::removeByWorkId_data()
{
    QTest::addColumn<qint32>("workId");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QList<qint32>>("left");
    // The model starts as 7, 3, 9, 1. No id equals its own row number there, so a mix-up of id and
    // row cannot go unseen.
    QTest::newRow("first") << 7 << true << QList<qint32>{3, 9, 1};
    QTest::newRow("middle") << 9 << true << QList<qint32>{7, 3, 1};
    QTest::newRow("last") << 1 << true << QList<qint32>{7, 3, 9};
    QTest::newRow("unknown") << 42 << false << QList<qint32>{7, 3, 9, 1};
    // workIdAt() also answers -1 for a row without an id, so -1 must not work as an id to remove.
    QTest::newRow("negative") << -1 << false << QList<qint32>{7, 3, 9, 1};
}

void ScreenKitTest::removeByWorkId()
{
    QFETCH(qint32, workId);
    QFETCH(bool, removed);
    QFETCH(QList<qint32>, left);
    JobListModel m;
    m.setLabelFunction([](const amf::Value &row) { return memberText(row, "docDescription"); });
    m.setRows({jobRow(7, QStringLiteral("seven")), jobRow(3, QStringLiteral("three")),
               jobRow(9, QStringLiteral("nine")), jobRow(1, QStringLiteral("one"))});
    // Created after the rows are set, so it counts what the removal alone reports.
    QSignalSpy removals(&m, &QAbstractItemModel::rowsRemoved);
    QCOMPARE(m.removeByWorkId(workId), removed);
    QCOMPARE(idsOf(m), left);
    // One removed row is one rowsRemoved signal, and an unknown id sends none. A model that reset
    // itself instead would fail here.
    QCOMPARE(removals.count(), removed ? 1 : 0);
    // This holds for all the data rows: the id was either just removed or never there.
    QCOMPARE(m.rowOfWorkId(workId), -1);
    QVERIFY(!m.itemByWorkId(workId));
    // Each row left is still the job it was, label and all.
    for (int r = 0; r < m.count(); ++r) {
        QCOMPARE(m.itemAt(r)->workid, left.at(r));
        QCOMPARE(m.rowOfWorkId(left.at(r)), r);
        // Compares pointers, so the lookup by id has to find the very item that stands in the row.
        // After 9 is removed, row 2 holds the item with id 1.
        QCOMPARE(m.itemByWorkId(left.at(r)), m.itemAt(r));
        const QString expected = m.itemAt(r)->docDescription;
        QCOMPARE(m.data(m.index(r), Qt::DisplayRole).toString(), expected);
    }
}

void ScreenKitTest::workIdsOfPlainRowsAndStrays()
{
    // A row that came back through the wire is a plain object whose id may
    // be a double; rows without an id match no id.
    auto plain = amf::GenericObject::make({}, true);
    plain->setDynamic(QStringLiteral("workid"), amf::Value(5.0));
    auto fractional = amf::GenericObject::make({}, true);
    // A fraction is not cut down to a whole id: 5.5 has to give -1, not a second row with id 5.
    fractional->setDynamic(QStringLiteral("workid"), amf::Value(5.5));
    JobListModel m;
    m.setRows({amf::Value(QStringLiteral("text")), amf::Value(plain), amf::Value(fractional), amf::Value::null()});
    // The text, the fractional id and the null row have no usable id, yet each keeps its place in
    // the list.
    QCOMPARE(idsOf(m), QList<qint32>({-1, 5, -1, -1}));
    QCOMPARE(m.rowOfWorkId(5), 1);
    // This row has the id 5 but is not a JobListItem, so itemAt() gives null. Check its result
    // even where workIdAt() finds an id.
    QVERIFY(!m.itemAt(1));
    QVERIFY(!m.itemAt(-1));
    // With four rows, 4 is the first position past the end; -1 is tried for the other side.
    QVERIFY(!m.itemAt(4));
    QCOMPARE(m.workIdAt(99), -1);
    // A row out of range is refused with false, and the rows stay as they are.
    QVERIFY(!m.removeRowAt(4));
    QVERIFY(!m.removeRowAt(-1));
    // Removal goes by the id alone, so it also works for a row that itemAt() cannot give as an
    // item.
    QVERIFY(m.removeByWorkId(5));
    QCOMPARE(m.count(), 3);
}

void ScreenKitTest::collectionRowsAreTheCollectionsSource()
{
    auto collection = amf::ArrayCollection::make(QList<amf::Value>{jobRow(1), jobRow(2), jobRow(3)});
    JobListModel m;
    // The model works on the collection itself and not on a copy: the removal below shortens the
    // collection from 3 to 2.
    m.setCollection(collection);
    QCOMPARE(m.count(), 3);
    QVERIFY(m.removeByWorkId(2));
    QCOMPARE(collection->length(), 2);
    QCOMPARE(collection->getItemAt(1).objectAs<components::JobListItem>()->workid, 3);

    // Changed behind the model's back: refresh() takes it up.
    collection->addItem(jobRow(4));
    // Created after the item is added, so the single reset counted is the one from refresh().
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    m.refresh();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(idsOf(m), QList<qint32>({1, 3, 4}));

    // Plain rows leave the collection alone.
    m.setRows({jobRow(8)});
    // Setting plain rows lets go of the collection, so the removal on the next line no longer
    // reaches it.
    QVERIFY(!m.collection());
    QVERIFY(m.removeRowAt(0));
    QCOMPARE(collection->length(), 3);
    m.setCollection(collection);
    // clear() empties the model but not the collection it was showing, which keeps its three
    // items.
    m.clear();
    QCOMPARE(m.count(), 0);
    QCOMPARE(collection->length(), 3);
    // A null collection is allowed and leaves the model with no rows.
    m.setCollection(nullptr);
    QCOMPARE(m.count(), 0);
}

void ScreenKitTest::functionsGiveTheRoles()
{
    RowListModel m;
    m.setRows({plainRow(QStringLiteral("Mini digger"), QStringLiteral("Leeds"), 1),
               plainRow(QStringLiteral("Tower light"), QString(), 2)});
    const QModelIndex first = m.index(0);
    const QModelIndex second = m.index(1);
    // Nothing set: empty texts, no images.
    QCOMPARE(m.data(first, Qt::DisplayRole).toString(), QString());
    QVERIFY(m.data(first, Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(m.data(first, RowListModel::DecoratorRole).value<QIcon>().isNull());

    // Starts counting after setRows(), so that only the four setters below are counted.
    QSignalSpy resets(&m, &QAbstractItemModel::modelReset);
    m.setLabelFunction([](const amf::Value &row) { return memberText(row, "name"); });
    m.setMessageFunction([](const amf::Value &row) { return memberText(row, "town"); });
    m.setIconFunction([](const amf::Value &row) {
        // An empty path means no image: the second row, of kind 2, ends up with a null icon.
        return row.objectValue()->member(QStringLiteral("kind")).intValue() == 1 ? images::delivery : QString();
    });
    m.setDecorator(images::proceed);
    // Each setter resets the model once, because a new function can change what every row shows.
    QCOMPARE(resets.count(), 4);

    QCOMPARE(m.data(first, Qt::DisplayRole).toString(), QStringLiteral("Mini digger"));
    QCOMPARE(m.data(first, RowListModel::MessageRole).toString(), QStringLiteral("Leeds"));
    QCOMPARE(m.data(second, RowListModel::MessageRole).toString(), QString());
    // The icon is offered in two forms: its resource path under this role and the loaded QIcon
    // under Qt::DecorationRole.
    QCOMPARE(m.data(first, RowListModel::IconResourceRole).toString(), images::delivery);
    QVERIFY(!m.data(first, Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(m.data(second, Qt::DecorationRole).value<QIcon>().isNull());
    // The decorator belongs to the model and not to a row, so the second row has it even without
    // an icon of its own.
    QVERIFY(!m.data(second, RowListModel::DecoratorRole).value<QIcon>().isNull());
    // Row 2 is one past the end, so the index is invalid and so is the value returned for it.
    QVERIFY(!m.data(m.index(2), Qt::DisplayRole).isValid());
    QCOMPARE(m.roleNames().value(RowListModel::MessageRole), QByteArray("message"));
}

void ScreenKitTest::controlsAreFoundByName()
{
    ListScreen screen;
    // The object names are relied on from outside, for example by style sheet rules such as
    // #lblInfo. Each name has to lead to the same widget as the accessor.
    QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("lblInfo")), screen.info());
    QCOMPARE(screen.findChild<QListView *>(QStringLiteral("list")), screen.list());
    QCOMPARE(screen.findChild<QPushButton *>(QStringLiteral("btnBack")), screen.backButton());
    QVERIFY(screen.findChild<QWidget *>(QStringLiteral("panel")));
    QVERIFY(screen.findChild<QWidget *>(QStringLiteral("buttonBar")));
    QVERIFY(screen.findChild<QWidget *>(QStringLiteral("progress")));
    QCOMPARE(screen.backButton()->text(), QStringLiteral("Back"));
    QVERIFY(!screen.backButton()->icon().isNull());
    QVERIFY(screen.info()->wordWrap());
    QVERIFY(screen.info()->text().isEmpty());
    // The list lies on the panel.
    QVERIFY(screen.findChild<QWidget *>(QStringLiteral("panel"))->isAncestorOf(screen.list()));
    QVERIFY(qobject_cast<IconRowDelegate *>(screen.list()->itemDelegate()));

    QWidget *header = screen.titleContent();
    QVERIFY(header);
    QCOMPARE(header->objectName(), QStringLiteral("header"));
    QCOMPARE(header, screen.header());
    auto *title = header->findChild<QLabel *>(QStringLiteral("lblTitle"));
    QVERIFY(title);
    // Tested as a single flag, because the alignment may hold a vertical part as well.
    QVERIFY(title->alignment() & Qt::AlignRight);
    screen.setHeaderTitle(QStringLiteral("Sync List"));
    QCOMPARE(title->text(), QStringLiteral("Sync List"));
    QCOMPARE(screen.headerTitle(), QStringLiteral("Sync List"));
    auto *logo = header->findChild<QLabel *>(QStringLiteral("logo"));
    QVERIFY(logo);
    // The same size that everyImageLoadsAndDraws() expects of the logo image itself, so the logo
    // is shown unscaled.
    QCOMPARE(logo->size(), QSize(137, 72));
    QVERIFY(!logo->pixmap().isNull());
}

void ScreenKitTest::busyIndicatorStartsHiddenAndFollowsSetBusy()
{
    ScreenFixture f;
    f.screen.show();
    // isVisible() is true only when the parents are shown as well, so without this wait the later
    // checks would say nothing about setBusy().
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    QWidget *progress = f.screen.findChild<QWidget *>(QStringLiteral("progress"));
    QVERIFY(!f.screen.busy());
    QVERIFY(!progress->isVisible());
    f.screen.setBusy(true);
    QVERIFY(f.screen.busy());
    QVERIFY(progress->isVisible());
    // Horizontally centred, above the middle of the screen.
    QCOMPARE(progress->geometry().center().x(), f.screen.width() / 2);
    QVERIFY(progress->geometry().center().y() < f.screen.height() / 2);
    f.screen.setBusy(false);
    QVERIFY(!f.screen.busy());
    QVERIFY(!progress->isVisible());
}

void ScreenKitTest::addedButtonsJoinTheBarInOrder()
{
    ScreenFixture f;
    QPushButton *refresh = f.screen.addButton(QStringLiteral("btnRefresh"), QStringLiteral("Refresh"), images::sync);
    QPushButton *plain = f.screen.addButton(QStringLiteral("btnPlain"), QStringLiteral("Plain"));
    f.screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    QCOMPARE(f.screen.findChild<QPushButton *>(QStringLiteral("btnRefresh")), refresh);
    QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
    QVERIFY(!refresh->icon().isNull());
    // The image argument was left out, and the button then has a null icon.
    QVERIFY(plain->icon().isNull());
    QWidget *bar = f.screen.findChild<QWidget *>(QStringLiteral("buttonBar"));
    QCOMPARE(refresh->parentWidget(), bar);
    // Back at the left, the others to its right in call order, the last one
    // at the right edge.
    QPushButton *back = f.screen.backButton();
    // The buttons are siblings in one bar, so their geometries share the same coordinates and can
    // be compared directly.
    QVERIFY(back->geometry().right() < refresh->geometry().left());
    QVERIFY(refresh->geometry().right() < plain->geometry().left());
    QCOMPARE(back->geometry().left(), 0);
    // QRect::right() is left + width - 1, so a button that touches the edge of a bar 480 wide ends
    // at 479.
    QCOMPARE(plain->geometry().right(), bar->width() - 1);
    // Fonts of added buttons follow the width too.
    QCOMPARE(refresh->font().pixelSize(), fontPixelSizeForWidth(f.screen.width(), ListScreen::ButtonFontFraction));
}

void ScreenKitTest::headerDoubleClickAndBackAreReported()
{
    ScreenFixture f;
    f.screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    QSignalSpy header(&f.screen, &ListScreen::headerDoubleClicked);
    QSignalSpy back(&f.screen, &ListScreen::backClicked);
    QWidget *h = f.screen.header();
    // No action bar lays out the header in this test, so it gets a size by hand that contains the
    // point clicked below.
    h->resize(480, 72);
    // A single click comes first and must report nothing.
    QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(300, 30));
    QCOMPARE(header.count(), 0);
    // Stands for a whole double click with its presses and releases, and is still reported once.
    QTest::mouseDClick(h, Qt::LeftButton, {}, QPoint(300, 30));
    QCOMPARE(header.count(), 1);
    // On the title label too: it is part of the header.
    auto *title = h->findChild<QLabel *>(QStringLiteral("lblTitle"));
    QTest::mouseDClick(title, Qt::LeftButton, {}, title->rect().center());
    QCOMPARE(header.count(), 2);
    QCOMPARE(back.count(), 0);
    QTest::mouseClick(f.screen.backButton(), Qt::LeftButton);
    QCOMPARE(back.count(), 1);
    QCOMPARE(header.count(), 2);
}

void ScreenKitTest::rowTapReportsTheRow()
{
    ScreenFixture f;
    f.screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    QSignalSpy rows(&f.screen, &ListScreen::rowClicked);
    QListView *list = f.screen.list();
    // The rows are tapped out of order, so the reported numbers cannot be right just by counting
    // up.
    for (int row : {2, 0, 3}) {
        // visualRect() is in viewport coordinates, hence the click on the viewport and not on the
        // list. It would be empty for a row that is not laid out, which the next check catches.
        const QRect r = list->visualRect(f.model.index(row));
        QVERIFY(!r.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    QCOMPARE(rows.count(), 3);
    QCOMPARE(rows.at(0).at(0).toInt(), 2);
    QCOMPARE(rows.at(1).at(0).toInt(), 0);
    QCOMPARE(rows.at(2).at(0).toInt(), 3);
    // Below the last row: nothing.
    const QRect last = list->visualRect(f.model.index(3));
    // Clicks below the rows only if they leave at least a little space there; otherwise this part
    // is skipped.
    if (last.bottom() + 5 < list->viewport()->height()) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 5));
        QCOMPARE(rows.count(), 3);
    }
}

void ScreenKitTest::fontsFollowTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("info");
    QTest::addColumn<int>("row");
    // The sizes agree with 0.04, 0.036 and 0.032 of the width, rounded to the nearest pixel: 480 *
    // 0.04 = 19.2 gives 19, and 800 * 0.036 = 28.8 gives 29.
    QTest::newRow("phone portrait 480") << 480 << 19 << 17 << 15;
    QTest::newRow("tablet 800") << 800 << 32 << 29 << 26;
    QTest::newRow("landscape 1280") << 1280 << 51 << 46 << 41;
}

void ScreenKitTest::fontsFollowTheWidth()
{
    QFETCH(int, width);
    QFETCH(int, button);
    QFETCH(int, info);
    QFETCH(int, row);
    // Start elsewhere: the binding must follow the change, not the start.
    ScreenFixture f(640, 900);
    // Added while the width is still 640, so this button too has to follow the later change.
    QPushButton *added = f.screen.addButton(QStringLiteral("btnSync"), QStringLiteral("Sync All"), images::sync);
    f.screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    f.screen.resize(width, 900);
    QCOMPARE(f.screen.width(), width);
    QCOMPARE(f.screen.backButton()->font().pixelSize(), button);
    QCOMPARE(added->font().pixelSize(), button);
    QCOMPARE(f.screen.info()->font().pixelSize(), info);
    // The rows take theirs from the list's own width.
    auto *delegate = f.screen.rowDelegate();
    // The delegate works out the size from the width it is given, so this can be checked without
    // painting a row.
    QCOMPARE(delegate->labelPixelSize(width), row);
    QVERIFY(delegate->messagePixelSize(width) <= row);
}

void ScreenKitTest::rebindingReplacesTheBinding()
{
    // Hidden widgets get their resize events when shown, so these are shown.
    QWidget target;
    QWidget a, b;
    a.resize(500, 10);
    b.resize(1000, 10);
    a.show();
    b.show();
    bindFontToWidth(&target, &a, 0.04);
    bindFontToWidth(&target, &b, 0.04);
    // 1000 * 0.04 = 40, and no resize came after the binding: binding alone already sets the size.
    QCOMPARE(target.font().pixelSize(), 40);
    // The first source no longer drives the target.
    a.resize(100, 10);
    // Were the first binding still active, 100 * 0.04 would have set the font to 4.
    QCOMPARE(target.font().pixelSize(), 40);
    b.resize(250, 10);
    QCOMPARE(target.font().pixelSize(), 10);
    // Never below 1 px.
    b.resize(10, 10);
    // 10 * 0.04 is 0.4, which would round to 0, a pixel size that QFont does not accept.
    QCOMPARE(target.font().pixelSize(), 1);
    // A source that goes away leaves the target as it was.
    {
        QWidget shortLived;
        shortLived.resize(300, 10);
        shortLived.show();
        bindFontToWidth(&target, &shortLived, 0.1);
        QCOMPARE(target.font().pixelSize(), 30);
    }
    b.resize(800, 10);
    // 800 * 0.04 would be 32. The font stays at 30 because the binding to the short-lived widget
    // had replaced the one to b.
    QCOMPARE(target.font().pixelSize(), 30);
    QCOMPARE(fontPixelSizeForWidth(0, 0.04), 1);
}

void ScreenKitTest::rowsFitTheirContent()
{
    ScreenFixture f;
    f.screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
    QListView *list = f.screen.list();
    IconRowDelegate *delegate = f.screen.rowDelegate();
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    // Passes the list along in the option, as a view does when it asks its delegate for a size.
    opt.widget = list;
    const QSize withIcon = delegate->sizeHint(opt, f.model.index(0));
    QVERIFY(withIcon.height() >= delegate->iconSize());
    // A row as wide as the list.
    QCOMPARE(list->visualRect(f.model.index(0)).width(), list->viewport()->width());

    // A taller icon, or a minimum height, makes taller rows.
    delegate->setIconSize(100);
    QVERIFY(delegate->sizeHint(opt, f.model.index(0)).height() >= 100);
    delegate->setIconWidthFraction(0.2);
    // 0.2 * 500 = 100: with a fraction set, the icon grows with the width it is given.
    QCOMPARE(delegate->iconSideFor(500), 100);
    delegate->setMinimumRowHeight(150);
    // Exactly the minimum, because the content of this row needs less than 150.
    QCOMPARE(delegate->sizeHint(opt, f.model.index(0)).height(), 150);

    // Without message, icon and decorator the row is one line of label high.
    RowListModel bare;
    bare.setRows({amf::Value(QStringLiteral("x"))});
    bare.setLabelFunction([](const amf::Value &v) { return v.stringValue(); });
    IconRowDelegate plain;
    const int h = plain.sizeHint(opt, bare.index(0)).height();
    QFont label = list->font();
    // Rebuilds the label's font, the list's own font in the delegate's size and in bold, so that
    // the measured line height matches the one in the row.
    label.setPixelSize(plain.labelPixelSize(list->width()));
    label.setBold(true);
    QVERIFY(h >= QFontMetrics(label).height());
    // A bound and not an exact height: the margins may change as long as the row stays below two
    // label lines plus 20 px.
    QVERIFY(h < QFontMetrics(label).height() * 2 + 20);
}

void ScreenKitTest::everyImageLoadsAndDraws()
{
    // This test reads the :/icons paths directly, without a screen, so it asks for the resources
    // first.
    initKitResources();
    const QStringList expected = {QStringLiteral("logo"), QStringLiteral("delivery"), QStringLiteral("collection"),
                                  QStringLiteral("consumable"), QStringLiteral("decorator"), QStringLiteral("proceed"),
                                  QStringLiteral("phone"), QStringLiteral("navigate"), QStringLiteral("back"),
                                  QStringLiteral("signature_mask"), QStringLiteral("sync"), QStringLiteral("find"),
                                  QStringLiteral("offload"), QStringLiteral("splash")};
    QStringList inFile = QDir(QStringLiteral(":/icons")).entryList();
    inFile.sort();
    QStringList listed = images::all();
    for (QString &p : listed)
        p = QFileInfo(p).fileName();
    listed.sort();
    // Compared in both directions: an image added to the folder but not to images::all(), or the
    // other way round, fails here.
    QCOMPARE(listed, inFile);
    // A new image also has to be added to the expected names above, since the count must match as
    // well.
    QCOMPARE(listed.size(), expected.size());
    for (const QString &name : expected) {
        const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QSvgRenderer renderer(path);
        QVERIFY2(renderer.isValid(), qPrintable(path));
        const QPixmap pm = svgPixmap(path, QSize(64, 64));
        QVERIFY2(!pm.isNull(), qPrintable(path));
        const QImage img = pm.toImage();
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                painted += qAlpha(img.pixel(x, y)) > 0;
        // 64 * 64 / 50 is 81 in whole numbers, so at least 82 pixels must be painted. This catches
        // an image that loads without error but draws next to nothing.
        QVERIFY2(painted > 64 * 64 / 50, qPrintable(path));
        const QIcon icon = svgIcon(path);
        QVERIFY2(!icon.pixmap(48, 48).toImage().isNull(), qPrintable(path));
    }
    QCOMPARE(QSvgRenderer(images::logo).defaultSize(), QSize(137, 72));

    // A contact sheet of them all, kept with the screenshots.
    QImage sheet(72 * int(expected.size()), 72, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is painted on it.
    sheet.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&sheet);
        // Indexing images::all() by the count of expected names is valid because the two sizes
        // were compared above. The tiles are 72 px wide, with a 64 px image and a 4 px margin on
        // each side.
        for (int i = 0; i < expected.size(); ++i)
            svgIcon(images::all().at(i)).paint(&p, QRect(72 * i + 4, 4, 64, 64));
    }
    // The folder of the test program has to be writable, or the test fails here.
    QVERIFY(sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/screenkit-images.png")));
    // A path that does not exist gives a null pixmap and a null icon, which callers can test for.
    QVERIFY(svgPixmap(QStringLiteral(":/icons/none.svg"), QSize(10, 10)).isNull());
    QVERIFY(svgIcon(QStringLiteral(":/icons/none.svg")).isNull());
}

void ScreenKitTest::screenshot()
{
    // As the app shows it: the header in the navigator's action bar.
    JobListModel model;
    // The model is declared before the navigator and so outlives the screen that shows it; the
    // function below holds it by reference.
    showJobRows(model);
    platform::ViewNavigator nav;
    // The navigator is given a function and not a finished screen, and calls it when it needs the
    // view.
    nav.setFirstView([&model] {
        auto *screen = new ListScreen;
        screen->setHeaderTitle(QStringLiteral("To Do List"));
        screen->list()->setModel(&model);
        screen->info()->setText(QStringLiteral("Connectivity OK"));
        screen->addButton(QStringLiteral("btnRefresh"), QStringLiteral("Refresh"), images::sync);
        return screen;
    });
    nav.resize(480, 872);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    // The view may appear only after some events have run, so this keeps trying for a while.
    QTRY_VERIFY(nav.activeView());
    auto *screen = qobject_cast<ListScreen *>(nav.activeView());
    QVERIFY(screen);
    // The header is created by the screen, but the navigator has moved it into its action bar.
    QCOMPARE(screen->header()->parentWidget(), nav.actionBar());
    screen->list()->setCurrentIndex(model.index(1));
    screen->setBusy(true);
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/screenkit.png");
    // Only the saving is checked. The picture is there to be looked at and is not compared with
    // another one.
    QVERIFY(nav.grab().save(path));
}

// Widgets need a full application object, so this is not the guiless variant.
QTEST_MAIN(ScreenKitTest)
#include "tst_screenkit.moc"
