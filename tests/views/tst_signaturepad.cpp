// The pad leaves ink where the finger went: a tap (press and release on one
// point), a dot (press, moves and release that never leave the point) and a
// stroke, each on the pad as shown and in the PNG that is stored.

#include "views/SignaturePad.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using views::SignaturePad;

namespace {

bool inkedNear(const QImage &image, QPoint at)
{
    // The pen is 2 wide: the pixels touching the point carry the ink.
    for (int dx = -1; dx <= 0; ++dx)
        for (int dy = -1; dy <= 0; ++dy) {
            const QRgb p = image.pixel(at + QPoint(dx, dy));
            if (qAlpha(p) > 128 && qGray(p) < 64)
                return true;
        }
    return false;
}

} // namespace

class TestSignaturePad : public QObject {
    Q_OBJECT

private slots:
    void inkAtThePoint_data()
    {
        QTest::addColumn<QList<QPoint>>("points");  // press, moves, release
        QTest::addColumn<QList<QPoint>>("inked");
        QTest::addColumn<bool>("dot");
        QTest::newRow("tap") << QList<QPoint>{{40, 30}, {40, 30}} << QList<QPoint>{{40, 30}} << true;
        QTest::newRow("dot") << QList<QPoint>{{70, 50}, {70, 50}, {70, 50}} << QList<QPoint>{{70, 50}} << true;
        QTest::newRow("stroke") << QList<QPoint>{{20, 80}, {60, 80}, {100, 80}}
                                << QList<QPoint>{{20, 80}, {40, 80}, {80, 80}, {100, 80}} << false;
    }

    void inkAtThePoint()
    {
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<QPoint>, inked);
        QFETCH(bool, dot);
        SignaturePad pad;
        pad.resize(200, 100);
        pad.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pad));
        QSignalSpy finished(&pad, &SignaturePad::strokeFinished);
        QTest::mousePress(&pad, Qt::LeftButton, {}, points.first());
        for (const QPoint &p : points.mid(1, points.size() - 2))
            QTest::mouseMove(&pad, p);
        QTest::mouseRelease(&pad, Qt::LeftButton, {}, points.last());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(pad.strokes().size(), 1);
        const SignaturePad::Stroke stroke = pad.strokes().first();
        QVERIFY(stroke.size() >= 2);  // a tap is the press and the release
        QCOMPARE(stroke.first(), QPointF(points.first()));
        QCOMPARE(stroke.last(), QPointF(points.last()));
        QCOMPARE(SignaturePad::isDot(stroke), dot);

        QImage png;
        QVERIFY(png.loadFromData(pad.encodePng(), "PNG"));
        png = png.convertToFormat(QImage::Format_ARGB32);
        // What the pad shows, on a white ground so the ink stands out.
        QImage shown(pad.size(), QImage::Format_ARGB32);
        shown.fill(Qt::white);
        pad.render(&shown);
        const auto darkNear = [&](QPoint at) {
            for (int dx = -1; dx <= 0; ++dx)
                for (int dy = -1; dy <= 0; ++dy)
                    if (qGray(shown.pixel(at + QPoint(dx, dy))) < 128)
                        return true;
            return false;
        };
        for (const QPoint &p : inked) {
            QVERIFY2(inkedNear(png, p), qPrintable(QStringLiteral("PNG at %1,%2").arg(p.x()).arg(p.y())));
            QVERIFY2(darkNear(p), qPrintable(QStringLiteral("pad at %1,%2").arg(p.x()).arg(p.y())));
        }
        // Ink stays within a pen's width of the strokes.
        for (const QPoint &away : {QPoint(150, 20), QPoint(40, 36), QPoint(76, 50), QPoint(10, 10)})
            QCOMPARE(qAlpha(png.pixel(away)), 0);
    }
};

QTEST_MAIN(TestSignaturePad)
#include "tst_signaturepad.moc"
