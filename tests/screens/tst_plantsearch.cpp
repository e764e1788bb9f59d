// The plant search and availability screens on the whole app: the home
// screen's hidden Availability entry, searches answered by hand (rows, the
// count text, failures, the latest search winning, the word trimmed and an
// empty one refused), the tapped record reaching the availability screen,
// its grid in the server's order, and Back on both screens; then the same
// road against the stand-in's plant data.

#include "support/ScreenHarness.h"

#include "components/StateName.h"
#include "components/Tracking.h"
#include "valueObjects/AvailabilityVO.h"
#include "valueObjects/ResultVO.h"
#include "views/Availability.h"
#include "views/PlantSearch.h"
#include "views/Screens.h"
#include "views/kit/RowListModel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTableWidget>

using components::StateName;
using valueObjects::AvailabilityVO;
using valueObjects::ResultVO;
using views::Availability;
using views::PlantSearch;

namespace {

// The defaults are chosen so that a record built from an id and pdesc alone still gives a full row
// message: typ "S", desc2 "Two" and desc3 "Three" are what make the "TwoThree(P11) - Single"
// checked in searchAnswers.
std::shared_ptr<ResultVO> result(int id, const QString &pdesc, const QString &typ = QStringLiteral("S"),
                                 const QString &desc1 = QStringLiteral("Label"),
                                 const QString &desc2 = QStringLiteral("Two"),
                                 const QString &desc3 = QStringLiteral("Three"))
{
    auto r = std::make_shared<ResultVO>();
    r->setId(id);
    r->setPdesc(pdesc);
    r->setTyp(typ);
    r->setDesc1(desc1);
    r->setDesc2(desc2);
    r->setDesc3(desc3);
    return r;
}

// After the name, the numbers come in the same order as the grid's columns, so a test row such as
// "Alder|140|310|20|0|5" can be passed straight through field by field.
std::shared_ptr<AvailabilityVO> depot(int id, const QString &name, int available, int onHire, int collect, int repair,
                                      int other)
{
    auto d = std::make_shared<AvailabilityVO>();
    d->setDepot(id);
    d->setDepotName(name);
    d->setAvailable(available);
    d->setOnHire(onHire);
    d->setAwaitingCollection(collect);
    d->setInRepair(repair);
    d->setOther(other);
    return d;
}

// An empty input still gives a collection, just one without items. That keeps the "no rows" and
// "no depots" cases distinct from the null answer.
template <typename T>
amf::Value listOf(const QList<std::shared_ptr<T>> &records)
{
    auto list = amf::ArrayCollection::make();
    for (const auto &r : records)
        list->addItem(amf::Value(r));
    return amf::Value(list);
}

// Records are numbered from zero so a test can work out any row from its index: results(12) ends
// with id 411, pdesc "P11" and desc1 "Plant 11".
QList<std::shared_ptr<ResultVO>> results(int n)
{
    QList<std::shared_ptr<ResultVO>> out;
    for (int i = 0; i < n; ++i)
        out.append(result(400 + i, QStringLiteral("P%1").arg(i), QStringLiteral("S"), QStringLiteral("Plant %1").arg(i)));
    return out;
}

// How a call is answered in the tables.
enum class Answer { List, NotAList, Null, StrayElement, Fault };

// The list matters for Answer::List alone; the other kinds ignore it and build their own reply.
// The returned bool comes from the fake server, so callers verify it to be sure that a call took
// the answer.
bool answerWith(FakeServerPort &server, Answer kind, const amf::Value &list)
{
    switch (kind) {
    case Answer::List: return server.answer(list);
    case Answer::NotAList: return server.answer(amf::Value(QStringLiteral("no rows")));
    case Answer::Null: return server.answer(amf::Value::null());
    // The valid record comes first and the number second, so a check that looked at the first
    // element alone would let this list through.
    case Answer::StrayElement: {
        auto mixed = amf::ArrayCollection::make();
        mixed->addItem(amf::Value(result(1, QStringLiteral("A"))));
        mixed->addItem(amf::Value(7));
        return server.answer(amf::Value(mixed));
    }
    case Answer::Fault: return server.fail();
    }
    // Each enumerator returns inside the switch; this line covers a value outside the enum and
    // fails the caller's QVERIFY.
    return false;
}

} // namespace

// QTest's addColumn and QFETCH carry the column through the meta-type system, which needs this
// declaration. The macro specialises a Qt template, so it stands at global scope, after the
// unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class TestPlantSearch : public QObject {
    Q_OBJECT

    // The app on a stored van; the home screen's hidden Availability entry
    // opens the search.
    bool openSearch(ScreenHarness &h)
    {
        // The fake server is the default. A test that wants the office must call useOffice before
        // openSearch, or this line picks the fake one.
        if (!h.fakeServer && !h.office)
            h.useFakeServer();
        // The device name has to be stored before start, because the app's device check during
        // start-up works from it.
        if (!h.storeDevice(QStringLiteral("VAN-01")))
            return false;
        h.start();
        // The fake server answers nothing by itself, so the start-up call must be answered here
        // before the home screen can be expected. The office replies on its own and skips this
        // step.
        if (h.fakeServer) {
            // The device check: an unknown name keeps the stored van.
            if (!h.waitFor([&] { return h.fakeServer->waiting() >= 0; }) || !h.fakeServer->answer(amf::Value::null()))
                return false;
        }
        // The home view being up does not prove that the run mode has arrived, so both are awaited
        // before the entry is used.
        if (!h.waitForView(QStringLiteral("WrenfoldHome")) || !h.waitFor([&] { return !h.vs().runMode().isEmpty(); }))
            return false;
        auto *entry = h.find<QPushButton>(QStringLiteral("btnAvailability"));
        // A visible entry makes the helper fail, so each test that opens the search also checks
        // that the entry is hidden.
        if (!entry || entry->isVisible())
            return false;
        // QAbstractButton::click works on a hidden button, while a simulated mouse click needs a
        // visible widget to land on.
        entry->click();
        return h.waitForView(QStringLiteral("PlantSearch")) && h.vs().state() == StateName::PLANT_SEARCH;
    }

    // These one-line helpers dereference what they find without a null check, so call them once
    // the screen that holds the widget is up.
    static QListView *rowsOf(ScreenHarness &h) { return h.find<QListView>(QStringLiteral("lstSearch")); }
    static int rowCount(ScreenHarness &h) { return rowsOf(h)->model()->rowCount(); }
    // Both screens have a label and an indicator under these names, so info and busy serve either
    // one. Where a test has a local variable called info, it hides this helper and the call must
    // be written TestPlantSearch::info.
    static QString info(ScreenHarness &h) { return h.find<QLabel>(QStringLiteral("lblInfo"))->text(); }
    static bool busy(ScreenHarness &h) { return h.find(QStringLiteral("progress"))->isVisible(); }
    static QString text(ScreenHarness &h, const QString &label) { return h.find<QLabel>(label)->text(); }

    // Returns once the click is made, with the call still open; the test answers it or waits for
    // it. Typing replaces the old word: after "dig", a search for "saw" is expected to send just
    // "saw".
    static bool search(ScreenHarness &h, const QString &word)
    {
        return h.type(QStringLiteral("txtWord"), word) && h.click(QStringLiteral("btnSearch"));
    }
    // Returns false for a row the model does not have. True means the click was sent, not that the
    // next screen has opened, so callers wait for the view themselves.
    static bool tapRow(ScreenHarness &h, int row)
    {
        QListView *list = rowsOf(h);
        const QModelIndex index = list->model()->index(row, 0);
        if (!index.isValid())
            return false;
        // visualRect gives viewport coordinates, so a row scrolled out of sight would put the
        // click outside the viewport. Scrolling has to come first.
        list->scrollTo(index);
        // Item views take their mouse events on the viewport, so the click goes there and not to
        // the list widget.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        return true;
    }
    static QStringList gridRow(QTableWidget *grid, int row)
    {
        QStringList out;
        // A cell without an item becomes an empty string and keeps its place, so the joined row
        // still has one field per column.
        for (int c = 0; c < grid->columnCount(); ++c)
            out.append(grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return out;
    }

    // Searches with three rows answered and taps the third.
    bool openThirdResult(ScreenHarness &h)
    {
        // On success the availability screen is up and its getAvailability call is still
        // unanswered. Callers depend on that: they inspect the call, answer it or leave before it
        // is answered.
        if (!openSearch(h) || !search(h, QStringLiteral("pump")))
            return false;
        // The three records differ in id, pdesc and desc1, so opening the wrong row shows up in
        // the later checks. The third has a null desc3 to cover the empty description line.
        const QList<std::shared_ptr<ResultVO>> rows{
            result(301, QStringLiteral("DUMP"), QStringLiteral("S"), QStringLiteral("Dumper"), QStringLiteral("1t")),
            result(302, QStringLiteral("PUMP2"), QStringLiteral("M"), QStringLiteral("Pump 2in"), QStringLiteral("Petrol")),
            result(303, QStringLiteral("PUMP3"), QStringLiteral("S"), QStringLiteral("Pump 3in"), QStringLiteral("Diesel"),
                   QString()),
        };
        if (!h.fakeServer->answer(listOf(rows)) || !h.waitFor([&] { return rowCount(h) == 3; }))
            return false;
        return tapRow(h, 2) && h.waitForView(QStringLiteral("Availability"));
    }

private slots:
    // QtTest runs a slot of this name after each test function and after each data row, also when
    // the case failed, so the static tracking is reset between cases.
    void cleanup() { components::Tracking::reset(); }

    void rowMessage_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("desc2");
        QTest::addColumn<QString>("desc3");
        QTest::addColumn<QString>("message");
        // The message is desc2 and desc3 joined without a space, then pdesc in brackets, then a
        // suffix chosen by typ. With A, B, C and "S" that gives "AB(C) - Single".
        QTest::newRow("single") << QStringLiteral("S") << QStringLiteral("A") << QStringLiteral("B") << QStringLiteral("AB(C) - Single");
        QTest::newRow("multiple") << QStringLiteral("M") << QStringLiteral("A") << QStringLiteral("B") << QStringLiteral("AB(C) - Multiple");
        // A kind other than "S" or "M" gets no suffix at all, not even the dash. The comparison is
        // case-sensitive, as the lower-case row below shows.
        QTest::newRow("other kind") << QStringLiteral("X") << QStringLiteral("A") << QStringLiteral("B") << QStringLiteral("AB(C)");
        QTest::newRow("no kind") << QString() << QStringLiteral("A") << QStringLiteral("B") << QStringLiteral("AB(C)");
        QTest::newRow("lower-case s is no kind") << QStringLiteral("s") << QStringLiteral("A") << QStringLiteral("B") << QStringLiteral("AB(C)");
        // A null description simply drops out of the text, with no gap or placeholder; with both
        // null the message begins at the bracket.
        QTest::newRow("null desc3") << QStringLiteral("S") << QStringLiteral("A") << QString() << QStringLiteral("A(C) - Single");
        QTest::newRow("null desc2 and desc3") << QStringLiteral("M") << QString() << QString() << QStringLiteral("(C) - Multiple");
    }

    void rowMessage()
    {
        QFETCH(QString, typ);
        QFETCH(QString, desc2);
        QFETCH(QString, desc3);
        QFETCH(QString, message);
        // desc1 is set to "Label", which appears in none of the expected texts, so the message
        // must not contain it.
        QCOMPARE(PlantSearch::rowMessage(*result(1, QStringLiteral("C"), typ, QStringLiteral("Label"), desc2, desc3)), message);
    }

    void searchAnswers_data()
    {
        // "rows" is how many records the answer carries and "shownRows" what the list holds
        // afterwards. In the failing cases they differ, 0 against 2, because a failed search keeps
        // the earlier rows.
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("shownRows");
        QTest::addColumn<QString>("info");
        // The screen already shows two rows of an earlier search.
        QTest::newRow("twelve rows") << Answer::List << 12 << 12 << QStringLiteral("12 Rows Returned");
        // An empty list counts as a successful search: it clears the two earlier rows and reports
        // a count, unlike the failures below.
        QTest::newRow("no rows") << Answer::List << 0 << 0 << QStringLiteral("0 Rows Returned");
        QTest::newRow("not a list") << Answer::NotAList << 0 << 2 << PlantSearch::SearchFailedText;
        QTest::newRow("null") << Answer::Null << 0 << 2 << PlantSearch::SearchFailedText;
        // One element of the wrong type rejects the whole list; the valid record before it is not
        // shown either.
        QTest::newRow("list with a stray element") << Answer::StrayElement << 0 << 2 << PlantSearch::SearchFailedText;
        // A fault adds its code and message after the fixed text, while an answer of the wrong
        // shape shows the fixed text alone.
        QTest::newRow("fault") << Answer::Fault << 0 << 2 << PlantSearch::SearchFailedText + QStringLiteral(": Server.Processing: refused");
    }

    void searchAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(int, rows);
        QFETCH(int, shownRows);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(openSearch(h));
        QCOMPARE(rowCount(h), 0);
        QCOMPARE(TestPlantSearch::info(h), QString());
        QVERIFY(!busy(h));

        // This first search puts two rows on the screen, so the failing cases can tell rows that
        // were kept from rows that were cleared.
        QVERIFY(search(h, QStringLiteral("dig")));
        QVERIFY(h.fakeServer->answer(listOf(results(2))));
        // There is no wait between the answer and this check: the tests rely on the fake server's
        // answer reaching the screen before answer returns.
        QCOMPARE(rowCount(h), 2);

        // The word goes out trimmed; the indicator shows until the answer.
        QVERIFY(search(h, QStringLiteral("  saw \t")));
        QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("searchPdesc"));
        QCOMPARE(h.fakeServer->calls.last().args.size(), 1);
        QCOMPARE(h.fakeServer->calls.last().args.value(0).stringValue(), QStringLiteral("saw"));
        QVERIFY(busy(h));
        QVERIFY(answerWith(*h.fakeServer, answer, listOf(results(rows))));
        QVERIFY(!busy(h));
        QCOMPARE(rowCount(h), shownRows);
        QCOMPARE(TestPlantSearch::info(h), info);
        if (rows > 0) {
            // The last row is checked because its number depends on the count: with 12 rows it is
            // index 11, shown as "Plant 11" with the message "TwoThree(P11) - Single".
            const QModelIndex last = rowsOf(h)->model()->index(rows - 1, 0);
            QCOMPARE(last.data(Qt::DisplayRole).toString(), QStringLiteral("Plant %1").arg(rows - 1));
            QCOMPARE(last.data(views::RowListModel::MessageRole).toString(),
                     QStringLiteral("TwoThree(P%1) - Single").arg(rows - 1));
        }
        if (rows == 12)
            h.screenshot(QStringLiteral("plant-search-rows"));
        if (answer == Answer::Fault)
            h.screenshot(QStringLiteral("plant-search-fault"));
    }

    void emptyWordIsRefused_data()
    {
        QTest::addColumn<QString>("word");
        // Chooses how the search is started, since the button and the Enter key must both refuse a
        // blank word.
        QTest::addColumn<bool>("enter");
        QTest::newRow("empty, tap") << QString() << false;
        QTest::newRow("blanks, tap") << QStringLiteral("   ") << false;
        QTest::newRow("blanks, Enter") << QStringLiteral(" \t ") << true;
    }

    void emptyWordIsRefused()
    {
        QFETCH(QString, word);
        QFETCH(bool, enter);
        ScreenHarness h;
        QVERIFY(openSearch(h));
        // Opening the app has already made calls, so the test compares against this count and not
        // against zero.
        const int callsBefore = int(h.fakeServer->calls.size());
        QVERIFY(h.type(QStringLiteral("txtWord"), word));
        if (enter)
            QTest::keyClick(h.find<QLineEdit>(QStringLiteral("txtWord")), Qt::Key_Return);
        else
            QVERIFY(h.click(QStringLiteral("btnSearch")));
        // Gives a call sent late the chance to appear before the count is compared; without it the
        // check could pass too early.
        h.settle();
        QCOMPARE(h.fakeServer->calls.size(), callsBefore);
        QCOMPARE(info(h), PlantSearch::NoWordText);
        QVERIFY(!busy(h));
    }

    void enterSearchesFromTheButton()
    {
        ScreenHarness h;
        QVERIFY(openSearch(h));
        QVERIFY(h.type(QStringLiteral("txtWord"), QStringLiteral("gen")));
        QTest::keyClick(h.find<QLineEdit>(QStringLiteral("txtWord")), Qt::Key_Return);
        QCOMPARE(h.fakeServer->operations().last(), QStringLiteral("searchPdesc"));
        QCOMPARE(h.fakeServer->calls.last().args.value(0).toString(), QStringLiteral("gen"));
        // Enter must also move the focus from the word field to the search button, not just send
        // the call.
        QCOMPARE(QApplication::focusWidget(), h.find<QWidget>(QStringLiteral("btnSearch")));
        QVERIFY(busy(h));
    }

    void latestSearchWins()
    {
        ScreenHarness h;
        QVERIFY(openSearch(h));
        QVERIFY(search(h, QStringLiteral("first")));
        QVERIFY(search(h, QStringLiteral("second")));
        // The two searches are the last two calls, so with n calls recorded they sit at n - 2 and
        // n - 1, however many calls start-up made.
        const int first = int(h.fakeServer->calls.size()) - 2;
        // The first search is dropped the moment the second goes out: its
        // answer, whenever it comes, reaches nobody.
        QVERIFY(h.fakeServer->calls[first].dropped());
        QVERIFY(!h.fakeServer->calls[first + 1].dropped());
        QVERIFY(busy(h));
        // The answer goes to the call still waiting, which is the second search; the next line
        // confirms this through its answered flag.
        QVERIFY(h.fakeServer->answer(listOf(results(3))));
        QCOMPARE(h.fakeServer->calls[first + 1].answered, true);
        QCOMPARE(rowCount(h), 3);
        QCOMPARE(info(h), QStringLiteral("3 Rows Returned"));
        QVERIFY(!busy(h));
        // No call is waiting any more, so the fake server reports false. The twelve rows must not
        // replace the three on screen, which is checked after settling.
        QVERIFY(!h.fakeServer->answer(listOf(results(12))));
        h.settle();
        QCOMPARE(rowCount(h), 3);
    }

    void tappedRecordReachesTheAvailabilityScreen()
    {
        ScreenHarness h;
        QVERIFY(openThirdResult(h));
        QCOMPARE(h.vs().state(), StateName::VIEW_AVAILABILITY);
        QCOMPARE(text(h, QStringLiteral("lblDesc1")), QStringLiteral("Pump 3in"));
        QCOMPARE(text(h, QStringLiteral("lblDesc2")), QStringLiteral("Diesel"));
        // A null description leaves its line empty.
        QCOMPARE(text(h, QStringLiteral("lblDesc3")), QString());
        QCOMPARE(text(h, QStringLiteral("lblPdesc")), QStringLiteral("PUMP3"));
        QCOMPARE(h.fakeServer->calls.last().operation, QStringLiteral("getAvailability"));
        const amf::Value id = h.fakeServer->calls.last().args.value(0);
        // The type is checked apart from the value, because toNumber gives a double and 303.0
        // alone would not show whether the id went out as an integer.
        QVERIFY(id.isInteger());
        QCOMPARE(id.toNumber(), 303.0);
        QVERIFY(busy(h));
        // The rows are left as the server sent them: nothing is marked in
        // the first one.
        const auto first = h.vs().listData()->getItemAt(0).objectAs<ResultVO>();
        QCOMPARE(first->id(), 301);
        QCOMPARE(first->selected(), 0);
        // The searched word is kept in the view state beside the rows; the search screen reads
        // both back after Back.
        QCOMPARE(h.vs().searchString(), QStringLiteral("pump"));
    }

    void availabilityAnswers_data()
    {
        QTest::addColumn<Answer>("answer");
        // Each string is one grid row with its cells joined by "|": name, available, on hire,
        // collect, repair, other. The same string builds the record and is compared with the grid.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("info");
        // Depots in the server's order, not sorted by name or number.
        QTest::newRow("three depots") << Answer::List
                                      << QStringList{QStringLiteral("Riverside|1|2|0|0|1"), QStringLiteral("Alder|140|310|20|0|5"),
                                                     QStringLiteral("Northgate|3|5|1|1|0")}
                                      << QString();
        // An empty depot list is a success and leaves the text empty. Here the screen differs from
        // the search, which reports "0 Rows Returned".
        QTest::newRow("no depots") << Answer::List << QStringList{} << QString();
        QTest::newRow("not a list") << Answer::NotAList << QStringList{} << Availability::FailedText;
        QTest::newRow("null") << Answer::Null << QStringList{} << Availability::FailedText;
        QTest::newRow("fault") << Answer::Fault << QStringList{}
                               << Availability::FailedText + QStringLiteral(": Server.Processing: refused");
    }

    void availabilityAnswers()
    {
        QFETCH(Answer, answer);
        QFETCH(QStringList, rows);
        QFETCH(QString, info);
        ScreenHarness h;
        QVERIFY(openThirdResult(h));
        QList<std::shared_ptr<AvailabilityVO>> depots;
        int id = 1;
        for (const QString &row : rows) {
            // "Alder|140|310|20|0|5" splits into six fields and becomes depot 2 with 140
            // available, 310 on hire, 20 to collect, 0 in repair and 5 other. A row with fewer
            // fields would index past the end.
            const QStringList f = row.split(u'|');
            depots.append(depot(id++, f[0], f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt()));
        }
        auto *grid = h.find<QTableWidget>(QStringLiteral("gridStatus"));
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 0);
        QVERIFY(answerWith(*h.fakeServer, answer, listOf(depots)));
        QVERIFY(!busy(h));
        QCOMPARE(TestPlantSearch::info(h), info);
        // The row count is compared first, so the loop below can read each expected row from the
        // grid.
        QCOMPARE(grid->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r)
            QCOMPARE(gridRow(grid, r).join(u'|'), rows[r]);
        QStringList headers;
        for (int c = 0; c < grid->columnCount(); ++c)
            headers.append(grid->horizontalHeaderItem(c)->text());
        // The extra brackets around the list are needed: the preprocessor would otherwise split it
        // at its commas and hand QCOMPARE too many arguments.
        QCOMPARE(headers, (QStringList{QStringLiteral("Depot"), QStringLiteral("Avail"), QStringLiteral("On Hire"),
                                       QStringLiteral("Collect"), QStringLiteral("Repair"), QStringLiteral("Other")}));
        if (answer == Answer::Fault)
            h.screenshot(QStringLiteral("availability-fault"));
    }

    void availabilityAnswerAfterBackIsDropped()
    {
        ScreenHarness h;
        QVERIFY(openThirdResult(h));
        // The index is taken before leaving the screen, so it still names the getAvailability call
        // if going back adds others.
        const int call = int(h.fakeServer->calls.size()) - 1;
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("PlantSearch")));
        QVERIFY(h.fakeServer->calls[call].dropped());
        // Going back has dropped the open call, so nothing is left to take the answer and false is
        // the expected result.
        QVERIFY(!h.fakeServer->answer(listOf(QList<std::shared_ptr<AvailabilityVO>>{depot(1, QStringLiteral("X"), 1, 1, 1, 1, 1)})));
        h.settle();
        // Back on the search: the word and rows of the tap, no count text,
        // no indicator, nothing selected.
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("txtWord"))->text(), QStringLiteral("pump"));
        QCOMPARE(rowCount(h), 3);
        QCOMPARE(rowsOf(h)->model()->index(2, 0).data().toString(), QStringLiteral("Pump 3in"));
        QVERIFY(!rowsOf(h)->selectionModel()->hasSelection());
        QCOMPARE(info(h), QString());
        QVERIFY(!busy(h));
        // Back does not reset the state. This leftover value is what lets the search screen
        // restore its rows, as restoresOnlySearchResults shows.
        QCOMPARE(h.vs().state(), StateName::VIEW_AVAILABILITY);

        // A tap works again, now on the first row.
        QVERIFY(tapRow(h, 0));
        QVERIFY(h.waitForView(QStringLiteral("Availability")));
        QCOMPARE(h.fakeServer->calls.last().args.value(0).toNumber(), 301.0);
        QCOMPARE(text(h, QStringLiteral("lblPdesc")), QStringLiteral("DUMP"));
    }

    void backFromTheSearchReturnsTheViewState()
    {
        ScreenHarness h;
        QVERIFY(openSearch(h));
        QVERIFY(search(h, QStringLiteral("dig")));
        // The search is left unanswered on purpose, so that Back has a running call to drop.
        const int call = int(h.fakeServer->calls.size()) - 1;
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        QVERIFY(h.fakeServer->calls[call].dropped());
        // The popped screen hands back the session's own view state object; the comparison is by
        // pointer, so an equal copy would fail.
        QCOMPARE(h.navigator()->poppedViewReturnedObject()->objectAs<components::ViewState>(), h.session->viewState());
        // Leaving for the home screen does not change the state either; it keeps the value the
        // search screen had.
        QCOMPARE(h.vs().state(), StateName::PLANT_SEARCH);
    }

    void restoresOnlySearchResults_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("results");
        QTest::addColumn<int>("rows");
        // Rows come back only when both conditions hold: the state is VIEW_AVAILABILITY and the
        // stored list consists of search results. Each of the two rows below breaks one condition.
        QTest::newRow("back from availability") << StateName::VIEW_AVAILABILITY << true << 2;
        QTest::newRow("fresh from home") << StateName::PLANT_SEARCH << true << 0;
        QTest::newRow("list of another screen") << StateName::VIEW_AVAILABILITY << false << 0;
    }

    void restoresOnlySearchResults()
    {
        QFETCH(QString, state);
        QFETCH(bool, results);
        QFETCH(int, rows);
        ScreenHarness h;
        QVERIFY(openSearch(h));
        // The first search screen is closed so that a new one can be built from the view state
        // prepared below.
        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("WrenfoldHome")));
        auto list = amf::ArrayCollection::make();
        list->addItem(amf::Value(result(1, QStringLiteral("A"))));
        // The first element is a real result in every case and the second may be a string, so a
        // screen that judged the list by its first element would fail here.
        list->addItem(results ? amf::Value(result(2, QStringLiteral("B"))) : amf::Value(QStringLiteral("a job")));
        h.vs().setListData(list);
        h.vs().setSearchString(QStringLiteral("kept"));
        h.vs().setState(state);
        // The list, word and state must be in place before the push. Pushing the screen directly
        // starts it from those values, without going through the home entry.
        h.navigator()->pushView(views::plantSearchScreen(*h.session), views::viewStateData(h.session->viewState()));
        QVERIFY(h.waitForView(QStringLiteral("PlantSearch")));
        QCOMPARE(rowCount(h), rows);
        // The word and the rows are restored together: when the rows are refused, the field stays
        // empty although a word is stored.
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("txtWord"))->text(), rows ? QStringLiteral("kept") : QString());
    }

    // The whole road on the stand-in's plant data.
    void searchAndAvailabilityOnTheOffice()
    {
        ScreenHarness h;
        // Must come before openSearch, which would otherwise set up the fake server.
        QVERIFY(h.useOffice());
        QVERIFY(openSearch(h));
        QVERIFY(search(h, QStringLiteral(" er ")));
        // The office answers over a real connection, so the test waits for the indicator to go out
        // before it reads the list.
        QVERIFY(h.waitFor([&] { return !busy(h); }));
        // The expected count is read from the same data with the trimmed word, over the four text
        // columns the search is expected to cover.
        const int matches = h.officeValue(QStringLiteral("SELECT COUNT(*) FROM plant WHERE pdesc LIKE '%er%' OR desc1 LIKE '%er%' "
                                                         "OR desc2 LIKE '%er%' OR desc3 LIKE '%er%'")).toInt();
        // The test goes on to tap the third row, so fewer than three matches would leave it
        // nothing to tap.
        QVERIFY(matches >= 3);
        QCOMPARE(rowCount(h), matches);
        QCOMPARE(info(h), QStringLiteral("%1 Rows Returned").arg(matches));
        h.screenshot(QStringLiteral("plant-search"));

        const QModelIndex third = rowsOf(h)->model()->index(2, 0);
        const auto chosen = third.data(Qt::DisplayRole).toString();
        // The list shows desc1 but not the id, so the id is looked up by description. This needs a
        // third match whose desc1 belongs to one plant.
        const int id = h.officeValue(QStringLiteral("SELECT id FROM plant WHERE desc1 = '%1'").arg(chosen)).toInt();
        QVERIFY(tapRow(h, 2));
        QVERIFY(h.waitForView(QStringLiteral("Availability")));
        QCOMPARE(text(h, QStringLiteral("lblDesc1")), chosen);
        QCOMPARE(text(h, QStringLiteral("lblPdesc")),
                 h.officeValue(QStringLiteral("SELECT pdesc FROM plant WHERE id = %1").arg(id)).toString());
        auto *grid = h.find<QTableWidget>(QStringLiteral("gridStatus"));
        QVERIFY(h.waitFor([&] { return !busy(h) && grid->rowCount() > 0; }));

        QSqlQuery q(h.office->store->database());
        // Reads the depots straight from the office's database, with the columns in grid order and
        // the rows by depot number, the order the screen must keep.
        QVERIFY(q.exec(QStringLiteral("SELECT d.name, a.available, a.on_hire, a.awaiting_collection, a.in_repair, a.other "
                                      "FROM availability a JOIN depots d ON d.id = a.depot WHERE a.pdesc_id = %1 ORDER BY a.depot")
                           .arg(id)));
        QStringList expected;
        while (q.next()) {
            QStringList f;
            // Six columns: the depot name and five numbers, joined with "|" just as gridRow's
            // output is, so both sides compare as plain strings.
            for (int c = 0; c < 6; ++c)
                f.append(q.value(c).toString());
            expected.append(f.join(u'|'));
        }
        // With fewer than two depots the comparison could not show whether the order was kept.
        QVERIFY(expected.size() >= 2);
        QStringList shown;
        for (int r = 0; r < grid->rowCount(); ++r)
            shown.append(gridRow(grid, r).join(u'|'));
        QCOMPARE(shown, expected);
        QCOMPARE(info(h), QString());
        h.screenshot(QStringLiteral("availability"));

        QVERIFY(h.click(QStringLiteral("btnBack")));
        QVERIFY(h.waitForView(QStringLiteral("PlantSearch")));
        // The field comes back as it was typed, blanks included; trimming affects the word sent to
        // the server, not the one remembered.
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("txtWord"))->text(), QStringLiteral(" er "));
        QCOMPARE(rowCount(h), matches);
        QCOMPARE(rowsOf(h)->model()->index(2, 0).data().toString(), chosen);
        h.screenshot(QStringLiteral("plant-search-restored"));
    }

    // An earlier search answered later on the real wire still loses.
    void slowEarlierSearchLosesOnTheOffice()
    {
        ScreenHarness h;
        QVERIFY(h.useOffice());
        QVERIFY(openSearch(h));
        // Set before the first search so that this one takes the delay. It applies once, so the
        // second search is answered without it.
        h.control().set(QStringLiteral("searchPdesc"), backoffice::Behaviour::delay(600).once());
        QVERIFY(search(h, QStringLiteral("er")));
        // The office is serving the first search when the second replaces it.
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("searchPdesc")) == 1; }));
        QVERIFY(search(h, QStringLiteral("saw")));
        QVERIFY(h.waitFor([&] { return h.office->server->callCount(QStringLiteral("searchPdesc")) == 2; }));
        QVERIFY(h.waitFor([&] { return !busy(h); }));
        // Longer than the 600 ms delay, so the first answer would have had time to arrive and
        // overwrite the rows if the screen still listened to it.
        QTest::qWait(900);
        // "saw" matches a single plant, so one row with this description proves that the list
        // belongs to the second search.
        QCOMPARE(rowCount(h), 1);
        QCOMPARE(rowsOf(h)->model()->index(0, 0).data().toString(), QStringLiteral("Petrol cut-off saw"));
        QCOMPARE(info(h), QStringLiteral("1 Rows Returned"));
    }
};

QTEST_MAIN(TestPlantSearch)
#include "tst_plantsearch.moc"
