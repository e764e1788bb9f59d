/*
 * Sends the typed word to the server through a call slot and turns the answer into list rows.
 * search() makes the screen busy; showResults() or showFailure() ends that, so one of them has to
 * run for the answer to each call that is not dropped. m_rows holds the records as amf values and
 * works out both text lines from them when asked. openRow() saves the rows and the word in m_vs
 * before it pushes the next screen, and restore() reads the same two back. viewActivated() sets
 * m_vs and must have run before a row is opened.
 */
#include "PlantSearch.h"

#include "Screens.h"
#include "kit/FontBinding.h"
#include "kit/IconRowDelegate.h"
#include "kit/KitImages.h"
#include "kit/RowListModel.h"

#include "amf/ArrayCollection.h"
#include "components/RecordList.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/ResultVO.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using components::StateName;
using components::ViewState;
using valueObjects::ResultVO;

namespace views {

namespace {

// The font sizes are fractions of the screen's width: at 480 wide, 0.042 gives about 20 pixels and
// 0.036 about 17. The height is in pixels and does not scale.
constexpr double WordLabelFontFraction = 0.042;
constexpr double WordFontFraction = 0.036;
constexpr int WordHeight = 43;

} // namespace

PlantSearch::PlantSearch(components::Session &session, QWidget *parent)
    : ListScreen(parent, {.buttonFont = ButtonFont,
                          .infoFont = InfoFont,
                          .titleFont = TitleFont,
                          .busyAboveCentre = 40,
                          .panel = Panel::Rounded}),
      m_session(session)
{
    setObjectName(u"PlantSearch"_s);
    setTitle(u"Search"_s);
    setHeaderTitle(u"Search"_s);
    list()->setObjectName(u"lstSearch"_s);
    // Counts and failures are read on the screen's dark ground.
    info()->setStyleSheet(u"color: #FFFFFF;"_s);

    auto *wordRow = new QHBoxLayout;
    wordRow->setSpacing(10);
    auto *wordLabel = new QLabel(u"Search Word"_s, this);
    wordLabel->setObjectName(u"lblWord"_s);
    QFont bold = wordLabel->font();
    bold.setBold(true);
    wordLabel->setFont(bold);
    wordLabel->setStyleSheet(u"color: #FFFFFF;"_s);
    m_word = new QLineEdit(this);
    m_word->setObjectName(u"txtWord"_s);
    m_word->setMinimumHeight(WordHeight);
    m_word->setInputMethodHints(Qt::ImhNoPredictiveText);
    wordRow->addWidget(wordLabel);
    wordRow->addWidget(m_word, 1);
    // The cast is unchecked, so the base screen's layout must be a QVBoxLayout. Index 0 puts the
    // word above what the base has already laid out.
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, wordRow);
    bindFontToWidth(wordLabel, this, WordLabelFontFraction);
    bindFontToWidth(m_word, this, WordFontFraction);

    m_btnSearch = addButton(u"btnSearch"_s, u"Search"_s, images::find);

    m_rows = new RowListModel(this);
    m_rows->setLabelFunction([](const amf::Value &v) {
        auto r = v.objectAs<ResultVO>();
        return r ? r->desc1() : QString();
    });
    m_rows->setMessageFunction([](const amf::Value &v) {
        auto r = v.objectAs<ResultVO>();
        return r ? rowMessage(*r) : QString();
    });
    m_rows->setDecorator(images::proceed);
    list()->setModel(m_rows);
    rowDelegate()->setTextAlignment(Qt::AlignHCenter);
    rowDelegate()->setFontWidthFraction(RowFont);
    rowDelegate()->setMessageFontWidthFraction(MessageFont);
    rowDelegate()->setIconSize(0);
    rowDelegate()->setMinimumRowHeight(RowHeight);

    connect(m_btnSearch, &QPushButton::clicked, this, &PlantSearch::search);
    // Enter searches as a tap on Search would, from the button.
    connect(m_word, &QLineEdit::returnPressed, this, [this] {
        m_btnSearch->setFocus();
        search();
    });
    connect(this, &ListScreen::rowClicked, this, &PlantSearch::openRow);
    connect(this, &ListScreen::backClicked, this, [this] {
        // Dropped before the pop, so a late answer is not shown on a screen being left.
        m_search.reset();
        if (navigator())
            navigator()->popView();
    });
}

PlantSearch::~PlantSearch() = default;

QString PlantSearch::rowMessage(const ResultVO &row)
{
    // Typ "S" with desc2 "A", desc3 "B" and pdesc "C" gives "AB(C) - Single"; a typ other than S
    // or M adds no kind.
    QString kind;
    if (row.typ() == u"S"_s)
        kind = u" - Single"_s;
    else if (row.typ() == u"M"_s)
        kind = u" - Multiple"_s;
    // A field the server left null adds nothing.
    return row.desc2() + row.desc3() + u'(' + row.pdesc() + u')' + kind;
}

void PlantSearch::viewActivated()
{
    // The state pushed with the screen comes first, the session's own is the fallback.
    m_vs = dataAs<ViewState>();
    if (!m_vs)
        m_vs = m_session.viewState();
    // Coming back from the availability screen: the word and rows of the tap.
    if (m_vs->state() == StateName::VIEW_AVAILABILITY)
        restore();
}

void PlantSearch::restore()
{
    // The list is shared with the job screens: only a list of search
    // results is taken back.
    const auto &kept = m_vs->listData();
    QList<std::shared_ptr<ResultVO>> records;
    if (!kept || !components::recordsOf(amf::Value(kept), &records))
        return;
    // Set only once the list has proved usable, so the word never comes back without its rows.
    m_word->setText(m_vs->searchString());
    m_rows->setCollection(kept);
}

void PlantSearch::search()
{
    const QString word = m_word->text().trimmed();
    if (word.isEmpty()) {
        info()->setText(NoWordText);
        return;
    }
    // Busy only after the empty check: without a call, no answer would come to end it.
    setBusy(true);
    // A new slot drops whatever the previous search still has to say.
    m_search = m_session.makeCallSlot();
    m_search->send(
        *m_session.serverPort(), u"searchPdesc"_s, {amf::Value(word)},
        [this](const amf::Value &answer) { showResults(answer); },
        [this](const components::CallFault &fault) { showFailure(SearchFailedText + u": "_s + fault.toString()); });
}

void PlantSearch::showResults(const amf::Value &answer)
{
    QList<std::shared_ptr<ResultVO>> records;
    // An answer that is not a list of records counts as a failure, and the rows already shown
    // stay.
    if (!components::recordsOf(answer, &records))
        return showFailure(SearchFailedText);
    setBusy(false);
    // A new collection for each answer, so the one openRow() left in the view state is not
    // altered.
    auto results = amf::ArrayCollection::make();
    for (const auto &r : records)
        results->addItem(amf::Value(r));
    m_rows->setCollection(results);
    info()->setText(u"%1 Rows Returned"_s.arg(results->length()));
}

void PlantSearch::showFailure(const QString &text)
{
    setBusy(false);
    info()->setText(text);
}

void PlantSearch::openRow(int row)
{
    auto chosen = m_rows->rowValue(row).objectAs<ResultVO>();
    if (!chosen || !navigator())
        return;
    // A search still out must not replace the rows once one of them has been chosen.
    m_search.reset();
    m_vs->setListData(m_rows->collection());
    m_vs->setSearchString(m_word->text());
    navigator()->pushView(availabilityScreen(m_session, chosen), viewStateData(m_vs));
}

platform::ViewFactory plantSearchScreen(components::Session &session)
{
    // The session is captured by reference and must outlive the factory.
    return [&session] { return new PlantSearch(session); };
}

} // namespace views
