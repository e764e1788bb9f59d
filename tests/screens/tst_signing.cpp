// The signing road: the job details screen, its plant lines, the signature
// pad, the confirm that stores the signature, and the site and contact
// screen that finishes the job; on a hand-answered server and against the
// stand-in back office.

#include "support/ScreenHarness.h"

#include "amf/ArrayCollection.h"
#include "components/GoogleMaps.h"
#include "components/LocalDB.h"
#include "components/RunMode.h"
#include "components/StateName.h"
#include "components/Tracking.h"
#include "components/localdb_fixture.h"
#include "valueObjects/HmdetailVO.h"
#include "valueObjects/HmheadVO.h"
#include "views/DetailsListItemRenderer.h"
#include "views/DocumentDetails.h"
#include "views/Screens.h"
#include "views/SignReturn.h"
#include "views/SignaturePad.h"
#include "views/kit/KitImages.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

#include "support/SigningRun.h"

using namespace signing;

class TestSigning : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, so Tracking starts
    // afresh for the next run in the same process.
    void cleanup() { components::Tracking::reset(); }

    // Each row gives the stored coordinates as text, the state the details screen is shown with,
    // and the expected heading, info text and map link. Latitude 0, empty, "53.4N" or 91 gives no
    // link, and neither does longitude 180.5. Longitude 0 is valid and still gives one.
    void details_data()
    {
        QTest::addColumn<int>("docType");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("link");  // empty: none
        const QString base = components::GoogleMaps::baseUrl();
        // The coordinates appear as numbers, not as the stored text, so "53.400" becomes 53.4. The
        // space in the site name is percent-encoded as %20.
        const QString link = base + QStringLiteral("?q=53.4,-1.5(Site%20A)&z=17&iwloc=A&ll=53.4,-1.5");
        const QString mobile = RunMode::MOBILE;
        QTest::newRow("delivery") << 1 << "53.400" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << link;
        QTest::newRow("collection") << 2 << "53.400" << "-1.5" << StateName::NEW_DETAILS << mobile << "Collect From" << "" << link;
        QTest::newRow("type 7 delivers") << 7 << "53.400" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << link;
        QTest::newRow("latitude 0") << 1 << "0" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << "";
        QTest::newRow("latitude empty") << 1 << "" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << "";
        // Zero is treated differently on the two axes: a latitude of 0 counts as no position,
        // while a longitude of 0 is a usable value and is written as a plain 0.
        QTest::newRow("longitude 0") << 1 << "53.4" << "0" << StateName::NEW_DETAILS << mobile << "Deliver To" << ""
                                     << base + QStringLiteral("?q=53.4,0(Site%20A)&z=17&iwloc=A&ll=53.4,0");
        QTest::newRow("latitude not a number") << 1 << "53.4N" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << "";
        QTest::newRow("latitude out of range") << 1 << "91" << "-1.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << "";
        QTest::newRow("longitude out of range") << 1 << "53.4" << "180.5" << StateName::NEW_DETAILS << mobile << "Deliver To" << "" << "";
        // The two picking rows differ in the info text they expect. Both keep the map link, since
        // the outcome of a pick does not touch the job's position.
        QTest::newRow("no pick") << 1 << "53.400" << "-1.5" << StateName::PICKING_SINGLE << mobile << "Deliver To" << "No Item Picked" << link;
        QTest::newRow("picked") << 1 << "53.400" << "-1.5" << StateName::SINGLE_PICKED << mobile << "Deliver To"
                                << "Item picked and updated on contract and availability" << link;
        QTest::newRow("abandoned") << 2 << "53.400" << "-1.5" << StateName::DOCUMENT_SIGNING_ABORTED << mobile << "Collect From" << "" << link;
        QTest::newRow("counter") << 1 << "53.400" << "-1.5" << StateName::NEW_DETAILS << RunMode::COUNTER << "Deliver To" << "" << link;
    }

    // Opens a job with one "P" line, optionally returns to it from the picking screen with a given
    // outcome, then checks labels, buttons, the resulting state and the link. The "P" line needs
    // no item, which is why Process must be enabled in every row.
    void details()
    {
        QFETCH(int, docType);
        QFETCH(QString, lat);
        QFETCH(QString, lng);
        QFETCH(QString, state);
        QFETCH(QString, mode);
        QFETCH(QString, heading);
        QFETCH(QString, info);
        QFETCH(QString, link);
        SigningRun r;
        Job job = makeJob(1, docType, {makeLine(QStringLiteral("P"), {})});
        job->setLat(lat);
        job->setLng(lng);
        QVERIFY(r.start({job}, mode));
        QVERIFY(r.open(0));
        // A state other than NEW_DETAILS has to be set while PickSingle lies on top. Popping that
        // screen brings the details back, and they then react to the state as they would after a
        // real pick.
        if (state != StateName::NEW_DETAILS) {
            // Come back to from the screen above with its outcome.
            r.h.navigator()->pushView(views::pickSingleScreen(*r.h.session), views::viewStateData(r.h.session->viewState()));
            QVERIFY(r.h.waitForView(QStringLiteral("PickSingle")));
            r.h.vs().setState(state);
            r.h.navigator()->popView();
            QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        }
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblSite"))->text(), heading);
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblInfo"))->text(), info);
        // Title and heading group the document types differently. Type 7 is titled Collection
        // together with type 2, but its heading is Deliver To, as for type 1.
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("lblTitle"))->text(), docType == 2 || docType == 7 ? QStringLiteral("Collection") : QStringLiteral("Delivery"));
        const bool counter = mode == RunMode::COUNTER;
        QCOMPARE(r.h.find<QPushButton>(QStringLiteral("btnProcess"))->text(), counter ? QStringLiteral("Sign") : QStringLiteral("Process"));
        // A counter hides Navigate and Call, although the link is still built there: the counter
        // row expects the same navString as the delivery row.
        QCOMPARE(r.h.find<QWidget>(QStringLiteral("btnNavigate"))->isVisible(), !counter);
        QCOMPARE(r.h.find<QWidget>(QStringLiteral("btnCallSite"))->isVisible(), !counter);
        QVERIFY(r.enabled(QStringLiteral("btnProcess")));
        // The two picking outcomes are used up when shown: the state goes back to NEW_DETAILS, so
        // the message does not return on a later visit. An abandoned signing keeps its state.
        const bool picking = state == StateName::PICKING_SINGLE || state == StateName::SINGLE_PICKED;
        QCOMPARE(r.h.vs().state(), picking ? StateName::NEW_DETAILS : state);
        auto *details = qobject_cast<views::DocumentDetails *>(r.h.active());
        QCOMPARE(details->navString(), link);
        QCOMPARE(r.enabled(QStringLiteral("btnNavigate")), !link.isEmpty());
        // Both buttons are hidden on a counter, and Navigate is disabled without a link, so the
        // taps are tried only where they can work. The fake records the opened URLs, and last()
        // picks the one from the latest tap.
        if (!counter && !link.isEmpty()) {
            QVERIFY(r.h.click(QStringLiteral("btnNavigate")));
            QCOMPARE(r.h.platform.fakeUrls.opened.last(), QUrl(link));
            QVERIFY(r.h.click(QStringLiteral("btnCallSite")));
            QCOMPARE(r.h.platform.fakeUrls.opened.last(), QUrl(QStringLiteral("tel:01234 567")));
        }
        // The screen locks the device to portrait.
        QVERIFY(!r.h.platform.fakeOrientation.autoOrients());
    }

    // Uses two jobs: one with a waiting, a picked and a consumable line, and one with a blank
    // phone number and a null line list. It ends with a selection of -1, which must open the
    // screen without a job.
    void detailsShowTheJobAndItsLines()
    {
        SigningRun r;
        Job noPhone = makeJob(2);
        // Two spaces, not an empty text: a phone number made of blanks must disable Call just as a
        // missing one would.
        noPhone->setContactPhone(QStringLiteral("  "));
        noPhone->setDetails(amf::Value::null());
        QVERIFY(r.start({makeJob(1, 1, {makeLine(QStringLiteral("S"), {}), makeLine(QStringLiteral("S"), QStringLiteral("R1")),
                                        makeLine(QStringLiteral("C"), {})}),
                         noPhone}));
        QVERIFY(r.open(0));
        // A null address part is an empty line, never "null".
        QCOMPARE(r.text(QStringLiteral("grpNameAndAddress")), QStringLiteral("Acme Ltd\n1 Mill Lane\nEastfield\n\nNS1 4AB"));
        QCOMPARE(r.text(QStringLiteral("grpSite")), QStringLiteral("Site A"));
        QCOMPARE(r.text(QStringLiteral("grpContact")), QStringLiteral("Jo"));
        QCOMPARE(r.text(QStringLiteral("grpPhoneNumber")), QStringLiteral("01234 567"));
        auto *list = r.h.find<QListView>(QStringLiteral("listDetails"));
        QCOMPARE(list->model()->rowCount(), 3);
        // The list is as tall as its lines, so three lines give three times LineHeight and there
        // is nothing to scroll inside it.
        QCOMPARE(list->height(), 3 * views::DocumentDetails::LineHeight);
        // A serialised line without its item blocks Process.
        QVERIFY(!r.enabled(QStringLiteral("btnProcess")));
        r.h.screenshot(QStringLiteral("signing-details"));
        // Tapping the picked line does nothing; the waiting one opens picking.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        // Lets any navigation started by the tap run its course. Without this wait the next check
        // could pass simply because a wrongly opened screen had not arrived yet.
        r.h.settle();
        QCOMPARE(r.h.activeName(), QStringLiteral("DocumentDetails"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(r.h.waitForView(QStringLiteral("PickSingle")));
        // The tapped row's index is handed to the picking screen through the view state: row 0 is
        // the serialised line that has no registration.
        QCOMPARE(r.h.vs().detailIndex(), 0);
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("WrenfoldHome")));

        // No line list, no phone: an empty list, Call disabled, Process open.
        QVERIFY(r.open(1));
        // A null line list counts as a list with no lines, and with no line waiting for an item,
        // Process is open.
        QCOMPARE(r.h.find<QListView>(QStringLiteral("listDetails"))->model()->rowCount(), 0);
        QVERIFY(!r.enabled(QStringLiteral("btnCallSite")));
        QVERIFY(r.enabled(QStringLiteral("btnProcess")));
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("WrenfoldHome")));

        // A selection of -1 is ignored: no job, nothing to process.
        r.h.vs().setListData(r.h.session->localDB()->toDoList());
        // The selection is set before the push because the details screen takes its job from the
        // view state. With -1 no list entry is looked up, and the work id ends as 0.
        r.h.vs().setSelected(-1);
        r.h.navigator()->pushView(views::jobDetailsScreen(*r.h.session), views::viewStateData(r.h.session->viewState()));
        QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(!r.enabled(QStringLiteral("btnProcess")));
        QVERIFY(!r.enabled(QStringLiteral("btnNavigate")));
        QCOMPARE(r.h.vs().workId(), 0);
    }

    // A line waits for its item when its type is exactly "S" and its registration is null. An
    // empty registration counts as picked, which is why the rows need a marker to tell null from
    // empty.
    void linePresentation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reg");  // "<null>" for none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("decorated");
        const QColor black(Qt::black), red(Qt::red);
        QTest::newRow("plain") << "P" << "<null>" << "PC1\n" << views::images::delivery << black << false;
        QTest::newRow("consumable") << "C" << "<null>" << "PC1\n" << views::images::consumable << black << false;
        QTest::newRow("serial waiting") << "S" << "<null>" << "PC1\n" << views::images::delivery << red << true;
        QTest::newRow("serial picked") << "S" << "R7" << "PC1/R7 - Plant Number: R7 Serial No: SN9\n" << views::images::delivery << black << false;
        // With an empty registration the picked wording is still used, with nothing where the
        // registration belongs: "PC1/", then two spaces after "Plant Number:".
        QTest::newRow("serial empty reg is picked") << "S" << "" << "PC1/ - Plant Number:  Serial No: SN9\n" << views::images::delivery << black << false;
        QTest::newRow("lower-case s is not serialised") << "s" << "<null>" << "PC1\n" << views::images::delivery << black << false;
    }

    // Calls the presentation function directly, without a screen. It must hand back texts, icon,
    // colour and decorator together, because red text and a decorator mark the same waiting line.
    void linePresentation()
    {
        QFETCH(QString, type);
        QFETCH(QString, reg);
        QFETCH(QString, message);
        QFETCH(QString, icon);
        QFETCH(QColor, colour);
        QFETCH(bool, decorated);
        Line line = makeLine(type, reg == QLatin1String("<null>") ? QString() : reg);
        // The quantity is shown as the text it is stored as, so "1.50" keeps its trailing zero in
        // the headline.
        line->setQty(QStringLiteral("1.50"));
        const views::DetailLinePresentation p = views::presentDetailLine(*line);
        QCOMPARE(p.headline, QStringLiteral("1.50 x Dumper"));
        QCOMPARE(p.message, message);
        QCOMPARE(p.icon, icon);
        QCOMPARE(p.colour, colour);
        QCOMPARE(p.decorator.isEmpty(), !decorated);
        // Null texts show as nothing.
        auto bare = std::make_shared<HmdetailVO>();
        // The separators stay when the values are null: the headline is " x " and the message a
        // lone line break.
        QCOMPARE(views::presentDetailLine(*bare).headline, QStringLiteral(" x "));
        QCOMPARE(views::presentDetailLine(*bare).message, QStringLiteral("\n"));
    }

    // The text is an SVG-style path: M with the first point, then L with each further one. Numbers
    // take their shortest form, so 2.0 is written as 2 and 1e-7 keeps its exponent.
    void pathText_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QString>("text");
        QTest::newRow("tap") << QList<QPointF>{{10, 20}, {11, 21}} << "M 10 20 L 11 21";
        QTest::newRow("fractions") << QList<QPointF>{{12, 40}, {13, 41.5}, {15, 44}} << "M 12 40 L 13 41.5 L 15 44";
        QTest::newRow("shortest form") << QList<QPointF>{{0.1, 2.0}, {1e-7, 100.25}} << "M 0.1 2 L 1e-7 100.25";
        QTest::newRow("one point") << QList<QPointF>{{3, 4}} << "M 3 4";
    }

    // Checks both directions, since kept strokes are held as this text and must come back as the
    // same points when the pad is shown again.
    void pathText()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QString, text);
        QCOMPARE(views::SignaturePad::pathData(points), text);
        QCOMPARE(views::SignaturePad::strokeOfPathData(text), points);
        // An unknown command makes the whole text yield no stroke. The valid start "M 1 2" is not
        // kept as a partial one.
        QVERIFY(views::SignaturePad::strokeOfPathData(QStringLiteral("M 1 2 X 3 4")).isEmpty());
    }

    // Draws on a bare pad of 200 by 100 pixels, then decodes the PNG and samples single pixels.
    // Ink must lie where the mouse went, and the background must stay transparent.
    void signaturePngHoldsTheStrokesWhereDrawn()
    {
        views::SignaturePad pad;
        pad.resize(200, 100);
        pad.show();
        // Connected before the first press so that both strokes are counted; one signal is
        // expected for each finished stroke, not for each point.
        QSignalSpy finished(&pad, &views::SignaturePad::strokeFinished);
        QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(20, 30));
        QTest::mouseMove(&pad, QPoint(100, 30));
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(100, 30));
        // A stroke that leaves the pad is clipped to its edge.
        QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(150, 70));
        QTest::mouseMove(&pad, QPoint(400, 70));
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(400, -50));
        QCOMPARE(finished.count(), 2);
        QCOMPARE(pad.strokes().size(), 2);
        // The largest coordinates inside the pad are 199 and 99. So x 400 becomes 199 and y -50
        // becomes 0, giving (150,70), (199,70) and (199,0).
        QCOMPARE(pad.strokes()[1], (QList<QPointF>{{150, 70}, {199, 70}, {199, 0}}));

        QImage png;
        QVERIFY(png.loadFromData(pad.encodePng(), "PNG"));
        QCOMPARE(png.size(), QSize(200, 100));
        png = png.convertToFormat(QImage::Format_ARGB32);
        // Thresholds instead of exact black leave room for the softened edges of a drawn line:
        // more than half opaque and clearly dark counts as ink.
        const auto inked = [&](int x, int y) { return qAlpha(png.pixel(x, y)) > 128 && qGray(png.pixel(x, y)) < 64; };
        QVERIFY(inked(20, 30));
        QVERIFY(inked(60, 30));
        QVERIFY(inked(100, 30));
        // Lies on the second stroke's horizontal part, between x 150 and 199. The next sample,
        // (199,35), lies on its vertical part along the right edge.
        QVERIFY(inked(175, 70));
        QVERIFY(inked(199, 35));
        // Everywhere else transparent.
        for (const QPoint &p : {QPoint(60, 60), QPoint(10, 90), QPoint(150, 10), QPoint(120, 30)})
            QCOMPARE(qAlpha(png.pixel(p)), 0);
        pad.clear();
        QVERIFY(pad.strokes().isEmpty());
    }

    // The test is against exactly 0, with no tolerance. A rotation that was never set is NaN,
    // which is unequal to 0, so the mask shows then too.
    void maskShowsUnlessRotationIsZero_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("shown");
        QTest::newRow("0") << 0.0 << false;
        QTest::newRow("90") << 90.0 << true;
        QTest::newRow("never set") << std::nan("") << true;
        QTest::newRow("tiny") << 1e-9 << true;
    }

    void maskShowsUnlessRotationIsZero()
    {
        QFETCH(double, rotation);
        QFETCH(bool, shown);
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        // Set before the signature screen is opened, because the screen decides about the mask
        // while it is being set up.
        r.h.vs().setSignatureRotationDegrees(rotation);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("sigcapMask"))->isVisible(), shown);
    }

    // Draws two strokes at different times and positions, then confirms later still. The time and
    // position of the second stroke's end must be stored, neither those of the first stroke nor
    // the moment of the OK.
    void confirmStoresTheStampOfTheLastPoint()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.toSignature());
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("info"))->text(), QStringLiteral("Geo Location Services Available"));
        r.h.platform.fakePositions.emitPosition(51.25, -0.5);
        r.draw({{20, 30}, {60, 40}, {80, 45}});
        r.h.fire(1000);  // time moves on: the last point's time is stored
        r.h.platform.fakePositions.emitPosition(52.5, -1.25);
        r.draw({{100, 100}, {120, 110}});
        // Read straight after the last point. The clock is moved on once more before OK, so a
        // stamp taken at the confirm would be later than this value and fail the comparison.
        const qint64 signedAt = r.h.platform.fakeClock.currentMSecsSinceEpoch();
        r.h.fire(1000);
        QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
        r.h.screenshot(QStringLiteral("signing-confirm"));
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        const Job stored = r.h.session->localDB()->retrieveDocument(workId);
        QVERIFY(stored->signature());
        QImage png;
        QVERIFY(png.loadFromData(stored->signature()->data, "PNG"));
        // The time is stored as a double of milliseconds since the epoch. Values of that size are
        // exact in a double, so comparing for equality is sound.
        QCOMPARE(stored->signatureTime(), double(signedAt));
        QCOMPARE(stored->lat(), QStringLiteral("52.5"));
        QCOMPARE(stored->lng(), QStringLiteral("-1.25"));
        // The strokes are also kept in the view state, one path text per stroke in drawing order;
        // index 1 is the second stroke. The pad is refilled when the user comes back.
        QCOMPARE(r.h.vs().signature()->length(), 2);
        QCOMPARE(r.h.vs().signature()->dense.at(1).toString(), QStringLiteral("M 100 100 L 120 110"));

        // Back: the same strokes, OK open; OK again without drawing keeps
        // the stamp of the strokes.
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("signReturn")));
        QCOMPARE(r.pad()->strokes().size(), 2);
        QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->signatureTime(), double(signedAt));
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->lat(), QStringLiteral("52.5"));
    }

    // Location is denied only on the second visit to the pad, when there are strokes to restore.
    // The denial must not cut the set-up short: strokes, OK button and mask still have to be dealt
    // with.
    void locationDenialKeepsTheRestOfTheSetUp()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1), makeJob(2)}));
        // With 0 the mask has to be hidden. Left unset, it would be shown, and the check after the
        // denial could not tell whether that step had run.
        r.h.vs().setSignatureRotationDegrees(0);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        // Back to the pad with location denied: strokes and mask as always.
        r.h.platform.fakePositions.deniedFromStart = true;
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("signReturn")));
        QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
        QCOMPARE(r.h.find<QLabel>(QStringLiteral("info"))->text(), QStringLiteral("Access to GPS has been denied"));
        QCOMPARE(r.pad()->strokes().size(), 1);
        QVERIFY(!r.h.find<QLabel>(QStringLiteral("sigcapMask"))->isVisible());
        auto *screen = qobject_cast<views::SignReturn *>(r.h.active());
        // With location denied the screen's own position reads 0, 0.
        QCOMPARE(screen->latitude(), 0.0);
        QCOMPARE(screen->longitude(), 0.0);
    }

    // Makes the database itself refuse the signature. The user must stay on the pad, see the
    // database's message and be able to press OK again, and neither the state nor the stored job
    // may claim a signature.
    void signatureStoreFailureIsShownAndTheJobStaysUnsigned()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        {
            SqlFile f(r.h.session->localDB()->filePath());
            // The trigger fires on updates that name the signature column, so other writes to the
            // row still work. RAISE(ABORT) undoes the statement and returns "disk full" as its
            // error text, which the screen is expected to pass on.
            f.exec(QStringLiteral("CREATE TRIGGER no_signature BEFORE UPDATE OF signature ON work BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        }
        r.draw({{20, 30}, {60, 40}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        r.h.settle();
        QCOMPARE(r.h.activeName(), QStringLiteral("signReturn"));
        QVERIFY(r.h.find<QLabel>(QStringLiteral("info"))->text().contains(QStringLiteral("disk full")));
        QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.vs().state() != StateName::DOCUMENT_SIGNED);
        QVERIFY(!r.h.session->localDB()->retrieveDocument(r.workIdAt(0))->signature());
    }

    // Sign job A, Back three times, open job B: B's pad is empty. Backed
    // out of, A's signing is withdrawn with its strokes: A is to do as it
    // was, and its pad is empty too.
    void anotherJobNeverSeesTheKeptStrokes()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1), makeJob(2)}));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}, {90, 20}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        // The names are the screens expected below SiteAndContact, in order. Waiting for each one
        // before the next tap keeps the three Backs from running into an unfinished navigation.
        for (const QString &below : {QStringLiteral("signReturn"), QStringLiteral("DocumentDetails"), QStringLiteral("WrenfoldHome")}) {
            QVERIFY(r.h.click(QStringLiteral("btnBack")));
            QVERIFY2(r.h.waitForView(below), qPrintable(r.h.activeName()));
        }
        QVERIFY(r.open(1));
        QVERIFY(r.toSignature());
        QVERIFY(r.pad()->strokes().isEmpty());
        QVERIFY(!r.enabled(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("DocumentDetails")));
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("WrenfoldHome")));
        // Neither job was parked or dropped by being opened and left, so both still count as to
        // do.
        QCOMPARE(r.h.session->localDB()->todoCount(), 2);
        QVERIFY(r.open(0));
        QVERIFY(!r.h.session->localDB()->isSigning(r.workIdAt(0)));
        QVERIFY(r.toSignature());
        QVERIFY(r.pad()->strokes().isEmpty());
        QVERIFY(!r.enabled(QStringLiteral("btnConfirm")));
    }

    // The site field is shown when the site id is 0. Next needs a contact that is not blank and,
    // if the site field is shown, a site that is not blank as well.
    void siteAndContactRules_data()
    {
        QTest::addColumn<int>("siteId");
        QTest::addColumn<QString>("contact");  // typed over the stored one
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("siteShown");
        QTest::addColumn<bool>("next");
        QTest::newRow("site id, contact") << 5 << "Jo" << "" << false << true;
        QTest::newRow("site id, no contact") << 5 << "" << "" << false << false;
        QTest::newRow("site id, blank contact") << 5 << "   " << "" << false << false;
        QTest::newRow("no site id, no site") << 0 << "Jo" << "" << true << false;
        QTest::newRow("no site id, blank site") << 0 << "Jo" << "  " << true << false;
        QTest::newRow("no site id, site") << 0 << "Jo" << "Yard 2" << true << true;
    }

    // Runs in two passes. The first types values and goes Back, to show that nothing was saved;
    // the second sets the row's values and, where Next opens, checks what was stored.
    void siteAndContactRules()
    {
        QFETCH(int, siteId);
        QFETCH(QString, contact);
        QFETCH(QString, site);
        QFETCH(bool, siteShown);
        QFETCH(bool, next);
        SigningRun r;
        Job job = makeJob(1);
        job->setSiteId(siteId);
        // A job without a site id also gets no name, so the site field starts without a stored
        // value to fall back on.
        job->setSiteName(siteId ? QStringLiteral("Site A") : QString());
        QVERIFY(r.start({job}));
        QVERIFY(r.open(0));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        // Pre-filled from the stored job.
        QCOMPARE(r.h.find<QLineEdit>(QStringLiteral("txtCaptureContact"))->text(), QStringLiteral("Jo"));
        QCOMPARE(r.h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible(), siteShown);
        QCOMPARE(r.h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->placeholderText(), QStringLiteral("Enter Site Name Here"));
        QVERIFY(r.h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("  Sam ")));
        if (siteShown)
            QVERIFY(r.h.type(QStringLiteral("txtCaptureSite"), QStringLiteral(" Old Yard ")));
        r.h.screenshot(QStringLiteral("signing-site-and-contact"));
        // Back saves nothing.
        QVERIFY(r.h.click(QStringLiteral("btnBack")));
        QVERIFY(r.h.waitForView(QStringLiteral("signReturn")));
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->contactName(), QStringLiteral("Jo"));
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));

        // setText replaces the whole content and emits textChanged but not textEdited, so the Next
        // button has to follow changes made by the program as well as typing.
        r.h.find<QLineEdit>(QStringLiteral("txtCaptureContact"))->setText(contact);
        r.h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->setText(site);
        QCOMPARE(r.enabled(QStringLiteral("btnNext")), next);
        if (!next)
            return;
        QVERIFY(r.h.click(QStringLiteral("btnNext")));
        QVERIFY(r.h.waitForView(QStringLiteral("ToDoList")));
        // The home screen took the first-time hand-over on to the list.
        QCOMPARE(r.h.vs().state(), StateName::DOCUMENT_SIGNED);
        QCOMPARE(r.h.vs().selected(), 0);
        // The to-do list took the signed job: parked before its send.
        QCOMPARE(r.h.session->localDB()->tosyncCount(), 1);
        const Job stored = r.h.session->localDB()->retrieveDocument(workId);
        QCOMPARE(stored->contactName(), contact.trimmed());
        // With a site id the hidden field was set to an empty text above, and that must not
        // overwrite the job's own site name.
        QCOMPARE(stored->siteName(), siteId ? QStringLiteral("Site A") : site.trimmed());
    }

    // With the setting on, Next leads to the driver notes instead of the list, and the job does
    // not yet count as signed. The stored contact and a site id other than 0 let Next open without
    // typing.
    void driverNotesPageFollowsWhenSet()
    {
        SigningRun r;
        // Stored before start() so that the setting is in place when the application comes up.
        QVERIFY(r.h.storeSettings({{QStringLiteral("mobile.views.useDriverNotesPage"), QStringLiteral("true")}}));
        Job job = makeJob(1);
        job->setSiteId(3);
        QVERIFY(r.start({job}));
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        QVERIFY(r.h.click(QStringLiteral("btnNext")));
        QVERIFY(r.h.waitForView(QStringLiteral("DriverNotes")));
        QVERIFY(r.h.vs().state() != StateName::DOCUMENT_SIGNED);
    }

    // A counter has no site and contact screen: OK alone completes the signing and leads back to
    // the list. The contact name is cleared first, to show that a job without one still gets
    // through.
    void counterConfirmSignsTheQueuedJob()
    {
        SigningRun r;
        Job job = makeJob(1);
        job->setContactName(QString());
        QVERIFY(r.start({job}, RunMode::COUNTER));
        QVERIFY(r.open(0));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.toSignature());
        r.draw({{20, 30}, {60, 40}});
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        // The details screen pops itself on the signed state.
        QVERIFY(r.h.waitFor([&] {
            // The active name alone is not enough, since the screens close one after another. The
            // wait also requires that no navigation is pending, so the checks below see the final
            // state.
            return !r.h.navigator()->hasPendingChanges()
                   && (r.h.activeName() == QLatin1String("ToDoList") || r.h.activeName() == QLatin1String("WrenfoldHome"));
        }));
        QCOMPARE(r.h.vs().state(), StateName::DOCUMENT_SIGNED);
        // Taken from the list the screens share, not from the database: the entry at the selected
        // index must itself carry the signature, because later steps work on it.
        const auto item = r.h.vs().listData()->getItemAt(r.h.vs().selected()).objectAs<components::JobListItem>();
        QCOMPARE(item->workid, workId);
        QVERIFY(item->workdoc->signature());
        QVERIFY(item->workdoc->newContactCaptured());
        // Unknown position: the texts the record carries for it.
        QCOMPARE(item->workdoc->lat(), QStringLiteral("NaN"));
        // The job database holds the same signature before the queue parks it.
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->signature()->data, item->workdoc->signature()->data);
    }

    // The whole road against the stand-in: a downloaded demo job is signed
    // with the mouse and comes back to the to-do list signed, its
    // signature, time and position in the job database.
    void demoJobIsSignedOnTheStandIn()
    {
        // Runs on downloaded data whose content is not fixed here, so the test looks for a
        // suitable job and fills in just the fields that need it.
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(h.storeDevice(QStringLiteral("VAN-01")));
        h.start();
        QVERIFY(h.waitFor([&] { return h.vs().runMode() == RunMode::MOBILE; }));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        auto download = h.session->startDownload([] { return true; });
        QVERIFY(download);
        QVERIFY(h.waitFor([&] { return !h.session->downloading(); }, 30000));
        auto db = h.session->localDB();
        const auto todo = db->toDoList();
        QVERIFY(todo->length() > 0);
        // A job whose serialised lines all have their items.
        int row = -1;
        // Stops at the first job in which no line waits for an item, as a waiting line would keep
        // Process disabled. A job with a null line list counts as ready.
        for (int i = 0; i < todo->length() && row < 0; ++i) {
            const auto item = todo->getItemAt(i).objectAs<components::JobListItem>();
            bool waiting = false;
            for (int l = 0; item->workdoc->details() && l < item->workdoc->details()->length(); ++l)
                waiting |= views::waitsForItem(*item->workdoc->details()->getItemAt(l).objectAs<HmdetailVO>());
            if (!waiting)
                row = i;
        }
        QVERIFY(row >= 0);
        const qint32 workId = todo->getItemAt(row).objectAs<components::JobListItem>()->workid;
        // List, selection and state together are the hand-over to the details screen and must be
        // set before it is pushed.
        h.vs().setListData(todo);
        h.vs().setSelected(row);
        h.vs().setState(StateName::NEW_DETAILS);
        h.navigator()->pushView(views::jobDetailsScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("DocumentDetails")));
        h.screenshot(QStringLiteral("signing-office-details"));
        QVERIFY(h.click(QStringLiteral("btnProcess")));
        QVERIFY(h.waitForView(QStringLiteral("signReturn")));
        // Sent before the first stroke so that the points drawn afterwards are stamped with this
        // position.
        h.platform.fakePositions.emitPosition(53.801, -1.549);
        auto *pad = h.find<views::SignaturePad>(QStringLiteral("sign"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(60, 200));
        // Gives 24 moves along a wave that stays between y 160 and 240. At x 70, for example,
        // sin(2.8) is about 0.33, which makes y 213.
        for (int x = 70; x <= 300; x += 10)
            QTest::mouseMove(pad, QPoint(x, 200 + int(40 * std::sin(x / 25.0))));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(310, 210));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(120, 150));
        QTest::mouseMove(pad, QPoint(160, 280));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(170, 290));
        const qint64 signedAt = h.platform.fakeClock.currentMSecsSinceEpoch();
        // Read while the pad is still on screen; after OK another screen is active and the pointer
        // should no longer be relied on.
        const int padWidth = pad->width();
        h.screenshot(QStringLiteral("signing-office-pad"));
        QVERIFY(h.click(QStringLiteral("btnConfirm")));
        QVERIFY(h.waitForView(QStringLiteral("SiteAndContact")));
        // Typed only where the chosen job needs it: the site field shows for a job without a site
        // id, and the contact may already be filled in from the job.
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureSite"))->isVisible())
            QVERIFY(h.type(QStringLiteral("txtCaptureSite"), QStringLiteral("Gate 3")));
        if (h.find<QLineEdit>(QStringLiteral("txtCaptureContact"))->text().trimmed().isEmpty())
            QVERIFY(h.type(QStringLiteral("txtCaptureContact"), QStringLiteral("Pat")));
        h.screenshot(QStringLiteral("signing-office-site-and-contact"));
        QVERIFY(h.click(QStringLiteral("btnNext")));
        QVERIFY(h.waitForView(QStringLiteral("ToDoList")));
        QCOMPARE(h.vs().state(), StateName::DOCUMENT_SIGNED);
        // The selected index must still point at the signed job in the list that was handed over,
        // since the to-do list finds the job to send through it.
        QCOMPARE(todo->getItemAt(h.vs().selected()).objectAs<components::JobListItem>()->workid, workId);
        const Job stored = db->retrieveDocument(workId);
        QVERIFY(stored->signature());
        QImage png;
        QVERIFY(png.loadFromData(stored->signature()->data, "PNG"));
        // The picture is as wide as the pad was, so the signature is stored at the size it was
        // drawn, not scaled.
        QCOMPARE(png.width(), padWidth);
        QCOMPARE(stored->signatureTime(), double(signedAt));
        QCOMPARE(stored->lat(), QStringLiteral("53.801"));
        QCOMPARE(stored->lng(), QStringLiteral("-1.549"));
    }
};

// Supplies main() with an application object and runs the private slots. The class is defined in a
// .cpp file, so the moc output has to be included below it for Q_OBJECT to link.
QTEST_MAIN(TestSigning)
#include "tst_signing.moc"
