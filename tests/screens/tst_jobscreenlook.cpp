// How the job screens look and answer: the job details status line on the
// dark bar, the row sizes of the details and picking lists against the
// screen's width, the picking screen's panels, the signature screen without
// an action bar, "Locating..." before a photo, the unpadded buttons and a
// map or call that nothing can open.

#include "support/SigningRun.h"

#include "components/Tracking.h"
#include "views/customSkins/UnpaddedButtonSkin.h"
#include "platform/ActionBar.h"
#include "views/PickSingle.h"
#include "views/RoundyRect.h"
#include "views/kit/FontBinding.h"
#include "views/kit/IconRowDelegate.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>

using namespace signing;

namespace {

Job serialisedJob()
{
    Line l = makeLine(QStringLiteral("S"), QString());
    l->setPdescId(77);
    l->setChdetailId(501);
    l->setHmdetailId(601);
    return makeJob(1, 1, {l, makeLine(QStringLiteral("C"), QStringLiteral("R-9"))});
}

amf::Value freeItems()
{
    QList<amf::Value> values;
    for (const auto &[id, reg] : QList<std::pair<int, QString>>{{11, "R-1"}, {12, "R-2"}}) {
        auto l = std::make_shared<HmdetailVO>();
        l->setSinglesId(id);
        l->setReg(reg);
        l->setSerialNo(QStringLiteral("S-") + reg);
        values.append(amf::Value(l));
    }
    return amf::Value(amf::ArrayCollection::make(values));
}

// Opens the job with the workflow state the screen above left.
bool openWithState(SigningRun &r, const QString &state)
{
    r.h.vs().setListData(r.h.session->localDB()->toDoList());
    r.h.vs().setSelected(0);
    r.h.vs().setState(state);
    r.h.navigator()->pushView(views::jobDetailsScreen(*r.h.session), views::viewStateData(r.h.session->viewState()));
    return r.h.waitForView(QStringLiteral("DocumentDetails"));
}

// The row at `row` of the list as its painter lays it out now.
views::IconRowDelegate::RowText rowAt(QListView *list, int row)
{
    auto *delegate = qobject_cast<views::IconRowDelegate *>(list->itemDelegate());
    return delegate ? delegate->rowText(list, list->model()->index(row, 0)) : views::IconRowDelegate::RowText{};
}

} // namespace

class TestJobScreenLook : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { components::Tracking::reset(); }

    void statusLineShowsOnTheDarkBar_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("info");
        QTest::newRow("back without a pick") << QString(StateName::PICKING_SINGLE) << "No Item Picked";
        QTest::newRow("item picked")
            << QString(StateName::SINGLE_PICKED) << "Item picked and updated on contract and availability";
    }
    void statusLineShowsOnTheDarkBar()
    {
        QFETCH(QString, state);
        QFETCH(QString, info);
        SigningRun r;
        QVERIFY(r.start({serialisedJob()}));
        QVERIFY(openWithState(r, state));
        auto *label = r.h.find<QLabel>(QStringLiteral("lblInfo"));
        QCOMPARE(label->text(), info);
        QVERIFY(label->isVisible());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        // Its size still follows the screen's width over the application's
        // rule for every status line.
        QCOMPARE(label->font().pixelSize(), views::fontPixelSizeForWidth(r.h.active()->width(), 0.04));
        r.h.screenshot(QStringLiteral("look-details-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Row text and icons are sized by the width of the screen that holds
    // the list, at any width the window takes.
    void rowSizesFollowTheScreensWidth_data()
    {
        QTest::addColumn<bool>("pick");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("label");
        QTest::addColumn<double>("message");
        QTest::addColumn<double>("icon");
        // The details rows: message at the headline's size; icon 0.15 of the
        // width, within the 100-pixel row.
        QTest::newRow("details, phone") << false << 480 << 0.036 << 0.036 << 0.15;
        QTest::newRow("details, tablet") << false << 800 << 0.036 << 0.036 << 0.15;
        // The picking rows: 24 bold and 20 on a phone 480 wide; a 75-pixel icon.
        QTest::newRow("pick, phone") << true << 480 << 24.0 / 480 << 20.0 / 480 << 0.0;
        QTest::newRow("pick, tablet") << true << 800 << 24.0 / 480 << 20.0 / 480 << 0.0;
    }
    void rowSizesFollowTheScreensWidth()
    {
        QFETCH(bool, pick);
        QFETCH(int, width);
        QFETCH(double, label);
        QFETCH(double, message);
        QFETCH(double, icon);
        SigningRun r;
        QVERIFY(r.start({serialisedJob()}));
        QVERIFY(r.open(0));
        QString listName = QStringLiteral("listDetails");
        if (pick) {
            auto *details = r.h.find<QListView>(listName);
            ScreenHarness::tapRow(details, 0);
            QVERIFY(r.h.waitForView(QStringLiteral("PickSingle")));
            QVERIFY(r.h.waitFor([&] { return r.h.fakeServer->waitingFor(QStringLiteral("availableSingles")) >= 0; }));
            QVERIFY(r.h.fakeServer->answerTo(QStringLiteral("availableSingles"), freeItems()));
            listName = QStringLiteral("list");
        }
        r.h.application->resize(width, 800);
        r.h.settle();
        auto *list = r.h.find<QListView>(listName);
        QCOMPARE(list->model()->rowCount(), 2);
        const int screen = r.h.active()->width();
        QCOMPARE(screen, width);
        // The list is narrower than its screen: the sizes are of the screen's.
        QVERIFY(list->width() < screen - 10);
        for (int row = 0; row < 2; ++row) {
            const auto text = rowAt(list, row);
            QCOMPARE(text.labelPixelSize, views::fontPixelSizeForWidth(screen, label));
            QCOMPARE(text.messagePixelSize, views::fontPixelSizeForWidth(screen, message));
            const int side = icon > 0 ? std::min(int(std::lround(screen * icon)), 100 - 16) : 75;
            QCOMPARE(text.iconSide, side);
        }
        r.h.screenshot(QStringLiteral("look-rows-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-').remove(u','));
    }

    // Both panels of the picking screen lie on the rounded background; the
    // list keeps 5 pixels from its panel's edges.
    void pickPanelsAreRounded()
    {
        SigningRun r;
        QVERIFY(r.start({serialisedJob()}));
        QVERIFY(r.open(0));
        ScreenHarness::tapRow(r.h.find<QListView>(QStringLiteral("listDetails")), 0);
        QVERIFY(r.h.waitForView(QStringLiteral("PickSingle")));
        auto *customer = r.h.find(QStringLiteral("grpCustomer"));
        auto *list = r.h.find<QListView>(QStringLiteral("list"));
        QWidget *listPanel = list->parentWidget();
        for (QWidget *panel : {customer, listPanel}) {
            auto *background = panel->findChild<views::RoundyRect *>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY2(background, qPrintable(panel->objectName()));
            QCOMPARE(background->geometry(), panel->rect());
        }
        QCOMPARE(list->geometry(), listPanel->rect().adjusted(5, 5, -5, -5));
    }

    // The signature screen has no action bar: the pad, the summary and the
    // buttons get the whole window; the screens below keep theirs.
    void signatureScreenHasTheWholeWindow()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        platform::ActionBar *bar = r.h.navigator()->actionBar();
        QVERIFY(bar->isVisible());
        QVERIFY(r.toSignature());
        r.h.settle();
        QVERIFY(!bar->isVisible());
        QCOMPARE(r.h.active()->geometry(), r.h.navigator()->rect());
        auto *info = r.h.find<QLabel>(QStringLiteral("info"));
        QCOMPARE(info->font().pixelSize(), 11);
        QCOMPARE(info->palette().color(QPalette::WindowText), QColor(Qt::white));
        r.h.screenshot(QStringLiteral("look-signature"));
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(bar->isVisible());
        QVERIFY(r.h.active()->height() < r.h.navigator()->height());
    }

    // Before the camera opens the status line tells what position the photo
    // will carry: none to come, or the first fix still awaited.
    void photoTellsWhereTheDeviceIs_data()
    {
        QTest::addColumn<QString>("source");  // none, waiting, fixed, denied
        QTest::addColumn<QString>("info");
        QTest::newRow("no location source") << "none" << "Geolocation is not supported on this device";
        QTest::newRow("no fix yet") << "waiting" << "Locating...";
        QTest::newRow("fix arrived") << "fixed" << "Location Services Updated";
        QTest::newRow("access denied") << "denied" << "Access to GPS has been denied";
    }
    void photoTellsWhereTheDeviceIs()
    {
        QFETCH(QString, source);
        QFETCH(QString, info);
        SigningRun r;
        r.h.platform.fakePositions.supported = source != QLatin1String("none");
        r.h.platform.fakePositions.deniedFromStart = source == QLatin1String("denied");
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        if (source == QLatin1String("fixed"))
            r.h.platform.fakePositions.emitPosition(51.5, -0.25);
        QVERIFY(r.h.click(QStringLiteral("btnMorePics")));
        QCOMPARE(r.h.platform.fakeCamera.launchCount(), 1);
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("info"))->text(), info);
    }

    // Navigate, Call and Back wear the unpadded skin; Back's text still
    // follows the screen's width under it.
    void iconButtonsAreUnpadded()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        QPushButton skinned;
        views::UnpaddedButtonSkin().apply(&skinned);
        for (const QString name : {"btnNavigate", "btnCallSite", "btnBack"}) {
            auto *b = r.h.find<QPushButton>(name);
            QVERIFY2(b, qPrintable(name));
            QCOMPARE(b->styleSheet(), skinned.styleSheet());
            QCOMPARE(b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b), 0);
        }
        auto *back = r.h.find<QPushButton>(QStringLiteral("btnBack"));
        auto *process = r.h.find<QPushButton>(QStringLiteral("btnProcess"));
        for (int width : {480, 800}) {
            r.h.application->resize(width, 800);
            r.h.settle();
            QCOMPARE(back->font().pixelSize(), views::fontPixelSizeForWidth(r.h.active()->width(), 0.036));
            // As tall as the bar's other button.
            QCOMPARE(back->height(), process->height());
        }
    }

    // A map or a call that nothing on the device can open is reported on
    // the status line; once one opens, the report goes.
    void linkNothingCanOpenIsReported_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("info");
        QTest::newRow("navigate") << "btnNavigate" << "http" << "No application on this device could show the map";
        QTest::newRow("call") << "btnCallSite" << "tel:01234 567" << "No application on this device could make the call";
    }
    void linkNothingCanOpenIsReported()
    {
        QFETCH(QString, button);
        QFETCH(QString, url);
        QFETCH(QString, info);
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        auto &urls = r.h.platform.fakeUrls;
        urls.succeed = false;
        QVERIFY(r.h.click(button));
        QCOMPARE(urls.opened.size(), 1);
        QVERIFY(urls.opened.first().toString().startsWith(url));
        QCOMPARE(r.h.text(QStringLiteral("lblInfo")), info);
        r.h.screenshot(QStringLiteral("look-link-") + QString::fromLatin1(QTest::currentDataTag()));
        urls.succeed = true;
        QVERIFY(r.h.click(button));
        QCOMPARE(urls.opened.size(), 2);
        QCOMPARE(r.h.text(QStringLiteral("lblInfo")), QString());
    }
};

QTEST_MAIN(TestJobScreenLook)
#include "tst_jobscreenlook.moc"
