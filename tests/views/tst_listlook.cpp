// Each list screen's own look in the kit (font fractions, busy indicator
// place, the panel under the list), and row text that shows whole: a long
// label on a second line, an address broken between its parts, never inside
// a postcode, and a tab that reads as a gap.
#include "views/RoundyRect.h"
#include "views/kit/FontBinding.h"
#include "views/kit/IconRowDelegate.h"
#include "views/kit/KitImages.h"
#include "views/kit/ListScreen.h"
#include "views/kit/RowListModel.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace views;

namespace {

// One row with the given label and message, an icon and the decorator.
struct RowFixture {
    ListScreen screen;
    RowListModel model;
    QString label;
    QString message;

    RowFixture(const QString &l, const QString &m, int width) : label(l), message(m)
    {
        model.setLabelFunction([this](const amf::Value &) { return label; });
        model.setMessageFunction([this](const amf::Value &) { return message; });
        model.setIconFunction([](const amf::Value &) { return images::delivery; });
        model.setDecorator(images::decorator);
        model.setRows({amf::Value(1)});
        screen.list()->setModel(&model);
        screen.rowDelegate()->setIconSize(75);
        screen.rowDelegate()->setMinimumRowHeight(150);
        screen.rowDelegate()->setFontWidthFraction(0.036);
        screen.resize(width, 800);
        screen.show();
    }
    IconRowDelegate::RowText text() { return screen.rowDelegate()->rowText(screen.list(), model.index(0)); }
};

QString plain(const QStringList &lines)
{
    return lines.join(u' ').replace(QChar::Nbsp, u' ').replace(QChar(0x2003), u' ');
}

} // namespace

class ListLookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachScreenHasItsOwnLook_data()
    {
        QTest::addColumn<double>("buttonFont");
        QTest::addColumn<double>("infoFont");
        QTest::addColumn<double>("titleFont");
        QTest::addColumn<int>("busyAboveCentre");
        QTest::addColumn<bool>("rounded");
        QTest::addColumn<int>("width");
        QTest::newRow("job list, phone") << 0.036 << 0.032 << 0.05 << 50 << false << 480;
        QTest::newRow("returns, tablet") << 0.036 << 0.032 << 0.05 << 20 << false << 800;
        QTest::newRow("search, phone") << 16.0 / 480 << 0.032 << 32.0 / 480 << 40 << true << 480;
        QTest::newRow("availability, tablet") << 16.0 / 480 << 0.032 << 0.05 << 0 << true << 800;
    }
    void eachScreenHasItsOwnLook()
    {
        QFETCH(double, buttonFont);
        QFETCH(double, infoFont);
        QFETCH(double, titleFont);
        QFETCH(int, busyAboveCentre);
        QFETCH(bool, rounded);
        QFETCH(int, width);
        ListScreen::Look look;
        look.buttonFont = buttonFont;
        look.infoFont = infoFont;
        look.titleFont = titleFont;
        look.busyAboveCentre = busyAboveCentre;
        look.panel = rounded ? ListScreen::Panel::Rounded : ListScreen::Panel::Gradient;
        ListScreen screen(nullptr, look);
        QPushButton *added = screen.addButton(QStringLiteral("btnRefresh"), QStringLiteral("Refresh"), images::sync);
        // Start elsewhere: the sizes follow the width, not the start.
        screen.resize(640, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.resize(width, 900);

        QCOMPARE(screen.backButton()->font().pixelSize(), fontPixelSizeForWidth(width, buttonFont));
        QCOMPARE(added->font().pixelSize(), fontPixelSizeForWidth(width, buttonFont));
        QCOMPARE(screen.info()->font().pixelSize(), fontPixelSizeForWidth(width, infoFont));
        auto *title = screen.header()->findChild<QLabel *>(QStringLiteral("lblTitle"));
        QCOMPARE(title->font().pixelSize(), fontPixelSizeForWidth(width, titleFont));

        screen.setBusy(true);
        const QRect busy = screen.busyIndicator()->geometry();
        QCOMPARE(busy.center().x(), screen.width() / 2);
        QCOMPARE(busy.center().y(), screen.height() / 2 - busyAboveCentre);

        QWidget *panel = screen.list()->parentWidget();
        QCOMPARE(panel->findChild<RoundyRect *>() != nullptr, rounded);
        QVERIFY(panel->geometry().contains(screen.list()->geometry()));
    }

    // The application's rule for every information line gives a fixed size;
    // a list screen's own binding to the width still holds over it.
    void boundSizeHoldsOverTheStyleSheet()
    {
        QWidget window;
        window.setStyleSheet(QStringLiteral("#lblInfo { font-size: 20px; } QLabel { color: #FFFFFF; }"));
        ListScreen::Look look;
        look.infoFont = 0.032;
        auto *screen = new ListScreen(&window, look);
        window.resize(480, 800);
        screen->resize(480, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QLabel *info = screen->info();
        info->setText(QStringLiteral("Unable To connect to Document Server"));
        for (int width : {480, 800, 480}) {
            screen->resize(width, 800);
            QCOMPARE(info->font().pixelSize(), fontPixelSizeForWidth(width, 0.032));
        }
        // Its own colour stays.
        QCOMPARE(info->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    void rowTextShowsWhole_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("labelLines");
        QTest::addColumn<bool>("whole");
        const QString address = QStringLiteral("Unit 4 Mill Lane, Eastfield, Northshire, NS1 4AB");
        QTest::newRow("short label, one line") << QStringLiteral("Acme") << address << 800 << 1 << true;
        QTest::newRow("customer and database, narrow phone")
            << QStringLiteral("Acme Groundworks Ltd Db: (\t1)") << address << 360 << 2 << true;
        QTest::newRow("customer and database, tablet")
            << QStringLiteral("Acme Groundworks Ltd Db: (\t1)") << address << 800 << 1 << true;
        QTest::newRow("far too long for two lines")
            << QStringLiteral("Clayton Civil Engineering and Groundworks Partnership Limited of Upper Clayton Db: (\t2)")
            << address << 480 << 2 << false;
    }
    void rowTextShowsWhole()
    {
        QFETCH(QString, label);
        QFETCH(QString, message);
        QFETCH(int, width);
        QFETCH(int, labelLines);
        QFETCH(bool, whole);
        RowFixture f(label, message, width);
        QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
        const IconRowDelegate::RowText text = f.text();
        QCOMPARE(text.label.size(), labelLines);
        QCOMPARE(text.whole, whole);
        if (whole) {
            // Every word is there, the database number too.
            QCOMPARE(plain(text.label).simplified(), QString(label).replace(u'\t', u' ').simplified());
            QCOMPARE(plain(text.message).simplified(), message);
        }
        // The tab never stands as a character of its own.
        for (const QString &line : text.label)
            QVERIFY(!line.contains(u'\t'));
    }

    // However narrow the row, the address breaks between its parts while a
    // part fits a line: the postcode is never split over two lines.
    void addressBreaksBetweenItsParts()
    {
        RowFixture f(QStringLiteral("Acme"), QStringLiteral("Unit 4 Mill Lane, Eastfield, Northshire, NS1 4AB"), 480);
        QVERIFY(QTest::qWaitForWindowExposed(&f.screen));
        int wrapped = 0;
        for (int width = 300; width <= 800; width += 10) {
            f.screen.resize(width, 800);
            const QStringList lines = f.text().message;
            if (lines.size() > 1)
                ++wrapped;
            for (const QString &line : lines) {
                const QString shown = QString(line).replace(QChar::Nbsp, u' ').trimmed();
                QVERIFY2(!shown.endsWith(QStringLiteral("NS1")) && !shown.startsWith(QStringLiteral("4AB")),
                         qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join(u'|'))));
                QVERIFY2(!shown.endsWith(QStringLiteral("Mill")), qPrintable(lines.join(u'|')));
            }
        }
        // The widths tried do make the address wrap.
        QVERIFY(wrapped > 0);
    }
};

QTEST_MAIN(ListLookTest)
#include "tst_listlook.moc"
