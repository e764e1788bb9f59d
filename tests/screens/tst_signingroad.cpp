// The signing road as a driver and a customer meet it: a tap signs, the map
// keeps pointing at the site after a signature, the plant lines keep their
// height at any width, the pad and the status line sit where they belong
// with the hire flag on and off, long customer names are shown whole, and
// the counter's screens use their full width. Screenshots at 480 and 800
// wide.

#include "support/ScreenHarness.h"

#include "components/GoogleMaps.h"
#include "components/Tracking.h"
#include "views/DocumentDetails.h"
#include "views/kit/IconRowDelegate.h"

#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include "support/SigningRun.h"

using namespace signing;

namespace {

const QSize Phone(480, 800);
const QSize Tablet(800, 1280);

QString sizeTag(const QSize &s)
{
    return QString::number(s.width());
}

} // namespace

class TestSigningRoad : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { components::Tracking::reset(); }

    // A single tap is a signature: OK opens, and the stored image holds a
    // dot where the finger touched.
    void tapSigns()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        QVERIFY(!r.enabled(QStringLiteral("btnConfirm")));
        r.draw({{120, 90}, {120, 90}});
        QVERIFY(r.enabled(QStringLiteral("btnConfirm")));
        const QImage shown = r.pad()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const auto ink = [](QRgb p) { return qAlpha(p) > 128 && qGray(p) < 64; };
        QVERIFY(ink(shown.pixel(120, 90)) || ink(shown.pixel(119, 89)));
        QVERIFY(r.h.click(QStringLiteral("btnConfirm")));
        QVERIFY(r.h.waitForView(QStringLiteral("SiteAndContact")));
        QImage png;
        QVERIFY(png.loadFromData(r.h.session->localDB()->retrieveDocument(workId)->signature()->data, "PNG"));
        png = png.convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int x = 118; x <= 121; ++x)
            for (int y = 88; y <= 91; ++y)
                inked += qAlpha(png.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY(inked >= 2);
        QCOMPARE(qAlpha(png.pixel(130, 90)), 0);
    }

    // Back from the signature to the details: Navigate still shows the site
    // as downloaded, whatever position the signature stored.
    void mapShowsTheSiteAfterSigning_data()
    {
        QTest::addColumn<QString>("siteLat");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<QString>("link");  // empty: Navigate off
        const QString site = components::GoogleMaps::baseUrl()
                             + QStringLiteral("?q=53.4,-1.5(Site%20A)&z=17&iwloc=A&ll=53.4,-1.5");
        QTest::newRow("signed with a fix") << "53.400" << true << site;
        QTest::newRow("signed without a fix") << "53.400" << false << site;
        QTest::newRow("no site position, signed with a fix") << "0" << true << QString();
    }

    void mapShowsTheSiteAfterSigning()
    {
        QFETCH(QString, siteLat);
        QFETCH(bool, fix);
        QFETCH(QString, link);
        SigningRun r;
        r.h.platform.fakePositions.supported = fix;
        Job job = makeJob(1);
        job->setLat(siteLat);
        QVERIFY(r.start({job}));
        const qint32 workId = r.workIdAt(0);
        QVERIFY(r.open(0));
        QVERIFY(r.signToContact(fix));
        // The row holds where the customer signed, until the signing is
        // backed out of.
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->lat(), fix ? QStringLiteral("51.25") : QStringLiteral("0"));
        QVERIFY(r.backToDetails());
        QCOMPARE(r.h.session->localDB()->retrieveDocument(workId)->lat(), QStringLiteral("%1").arg(siteLat.toDouble()));
        auto *details = qobject_cast<views::DocumentDetails *>(r.h.active());
        QCOMPARE(details->navString(), link);
        QCOMPARE(r.enabled(QStringLiteral("btnNavigate")), !link.isEmpty());
        if (!link.isEmpty()) {
            QVERIFY(r.h.click(QStringLiteral("btnNavigate")));
            QCOMPARE(r.h.platform.fakeUrls.opened.last(), QUrl(link));
        }
    }

    // Every line is as high as the list counts it, so the last line shows
    // and an unpicked serialised line never hides below the list.
    void detailLinesKeepTheirHeight_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("480") << Phone;
        QTest::newRow("800") << Tablet;
    }

    void detailLinesKeepTheirHeight()
    {
        QFETCH(QSize, window);
        SigningRun r;
        Line waiting = makeLine(QStringLiteral("S"), {}, QStringLiteral("EXC-LONG-PLANT-CODE-0001"));
        waiting->setPdesc(QStringLiteral("Excavator 1.5t with quick hitch and three buckets"));
        QVERIFY(r.start({makeJob(1, 1,
                                 {makeLine(QStringLiteral("S"), QStringLiteral("R-1"), QStringLiteral("DMP-0001")),
                                  makeLine(QStringLiteral("C"), {}), waiting})}));
        r.h.application->resize(window);
        QVERIFY(r.open(0));
        r.h.settle();
        auto *list = r.h.find<QListView>(QStringLiteral("listDetails"));
        const int rows = list->model()->rowCount();
        QCOMPARE(rows, 3);
        QCOMPARE(list->height(), rows * views::DocumentDetails::LineHeight);
        for (int row = 0; row < rows; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QCOMPARE(rect.height(), views::DocumentDetails::LineHeight);
            QVERIFY2(list->viewport()->rect().contains(rect), qPrintable(QString::number(row)));
        }
        auto *delegate = qobject_cast<views::IconRowDelegate *>(list->itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->messagePixelSize(list->width()), delegate->labelPixelSize(list->width()));
        QCOMPARE(delegate->messageAlignment(), Qt::Alignment(Qt::AlignHCenter));
        QVERIFY(!r.enabled(QStringLiteral("btnProcess")));
        // The Navigate button is half as high as the site's row; Call fits
        // its own row.
        auto *grid = qobject_cast<QGridLayout *>(r.h.find<QWidget>(QStringLiteral("topGroup"))->layout());
        const int siteRow = grid->cellRect(1, 1).height();
        QVERIFY2(std::abs(r.h.find<QWidget>(QStringLiteral("btnNavigate"))->height() - siteRow / 2) <= 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(r.h.find<QWidget>(QStringLiteral("btnNavigate"))->height()).arg(siteRow)));
        QVERIFY(r.h.find<QWidget>(QStringLiteral("btnCallSite"))->height() <= grid->cellRect(2, 2).height() + 1);
        r.h.screenshot(QStringLiteral("road-details-") + sizeTag(window));
    }

    // The pad fills 70% of the height on a hire system and 80% otherwise;
    // the status line sits between the summary and the bar, "Label" until
    // something is said; long customer names are shown whole.
    void signatureScreenLayout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("hire");
        QTest::addColumn<QString>("mode");
        for (const QSize &s : {Phone, Tablet}) {
            const QByteArray w = QByteArray::number(s.width());
            QTest::newRow(w + " hire") << s << true << QString(RunMode::MOBILE);
            QTest::newRow(w + " not hire") << s << false << QString(RunMode::MOBILE);
            QTest::newRow(w + " counter") << s << true << QString(RunMode::COUNTER);
        }
    }

    void signatureScreenLayout()
    {
        QFETCH(QSize, window);
        QFETCH(bool, hire);
        QFETCH(QString, mode);
        SigningRun r;
        r.h.platform.fakePositions.supported = false;  // nothing said on the status line
        Job job = makeJob(1);
        job->setCustName(QStringLiteral("Brightwater Builders Ltd"));
        QVERIFY(r.start({job}, mode));
        r.h.vs().setIsHireSystem(hire);
        r.h.application->resize(window);
        QVERIFY(r.open(0));
        QVERIFY(r.toSignature());
        r.h.settle();
        auto *view = r.h.active();
        const int h = view->height();
        QCOMPARE(r.pad()->y(), 0);
        QCOMPARE(r.pad()->height(), int(h * (hire ? 0.7 : 0.8)));
        auto *info = r.h.find<QLabel>(QStringLiteral("info"));
        QCOMPARE(info->text(), QStringLiteral("Label"));
        // The status line stands under the pad and the summary, over the bar,
        // across the screen, lying over none of them: 20 high on a phone, and
        // on a wider screen as high as its larger text needs.
        const auto onView = [view](const QWidget *w) { return QRect(w->mapTo(view, QPoint(0, 0)), w->size()); };
        const QRect line = onView(info);
        if (window == Phone)
            QCOMPARE(line.height(), 20);
        else
            QVERIFY2(line.height() >= info->fontMetrics().height() && line.height() >= 20, qPrintable(QString::number(line.height())));
        QVERIFY(line.left() <= 10 && line.right() >= view->width() - 11);
        QVERIFY(line.top() > r.pad()->geometry().bottom());
        for (const QString summary : {"lblCustomerName", "lblDocumentRef", "lblDepotAndCust", "lblType"})
            QVERIFY2(!line.intersects(onView(r.h.find<QWidget>(summary))), qPrintable(summary));
        QVERIFY(line.bottom() < onView(r.h.find<QWidget>(QStringLiteral("buttonBar"))).top());

        auto *name = r.h.find<QLabel>(QStringLiteral("lblCustomerName"));
        const QRect needed = name->fontMetrics().boundingRect(name->contentsRect(), Qt::TextWordWrap, name->text());
        QVERIFY2(needed.height() <= name->contentsRect().height() && needed.width() <= name->contentsRect().width(),
                 qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(needed.width()).arg(needed.height())
                                .arg(name->contentsRect().width()).arg(name->contentsRect().height())));
        // The bar's buttons stay evenly placed across it.
        QList<QPushButton *> shown;
        for (const QString b : {"btnBack", "btnClear", "btnMorePics", "btnNote", "btnConfirm"})
            if (auto *button = r.h.find<QPushButton>(b); button->isVisible())
                shown.append(button);
        QWidget *bar = shown.first()->parentWidget();
        const int left = shown.first()->x();
        const int right = bar->width() - shown.last()->geometry().right() - 1;
        QVERIFY2(std::abs(left - right) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(left).arg(right)));
        r.h.screenshot(QStringLiteral("road-sign-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // On a counter device the phone number is as wide as the other fields.
    void counterDetailsUseTheirWidth()
    {
        SigningRun r;
        QVERIFY(r.start({makeJob(1)}, RunMode::COUNTER));
        QVERIFY(r.open(0));
        r.h.settle();
        QCOMPARE(r.h.find<QWidget>(QStringLiteral("grpPhoneNumber"))->width(), r.h.find<QWidget>(QStringLiteral("grpSite"))->width());
        r.h.screenshot(QStringLiteral("road-details-counter"));
    }

    // The pick screen's customer box shows the name and all four address
    // lines at any width.
    void pickCustomerBoxShowsTheWholeAddress_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("480") << Phone;
        QTest::newRow("800") << Tablet;
    }

    void pickCustomerBoxShowsTheWholeAddress()
    {
        QFETCH(QSize, window);
        SigningRun r;
        Job job = makeJob(1, 1, {makeLine(QStringLiteral("S"), {})});
        job->setCustAdd3(QStringLiteral("Westmoor"));
        QVERIFY(r.start({job}));
        r.h.application->resize(window);
        QVERIFY(r.open(0));
        auto *list = r.h.find<QListView>(QStringLiteral("listDetails"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(r.h.waitForView(QStringLiteral("PickSingle")));
        r.h.settle();
        auto *box = r.h.find<QPlainTextEdit>(QStringLiteral("grpNameAndAddress"));
        QVERIFY(box->toPlainText().endsWith(QStringLiteral("NS1 4AB")));
        // The last line is inside the visible area.
        const QRectF last = box->document()->documentLayout()->blockBoundingRect(box->document()->lastBlock());
        QVERIFY2(last.bottom() <= box->viewport()->height() + 1,
                 qPrintable(QStringLiteral("%1 > %2").arg(last.bottom()).arg(box->viewport()->height())));
        r.h.screenshot(QStringLiteral("road-pick-") + sizeTag(window));
    }
};

QTEST_MAIN(TestSigningRoad)
#include "tst_signingroad.moc"
