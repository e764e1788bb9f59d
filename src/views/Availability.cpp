/*
 * Builds a depot grid over the shared list screen and fills it from one server call. The
 * constructor lays out the widgets; activation then writes the chosen record's texts, sizes the
 * screen and sends the call. The answer fills the grid, while a missing record, an unreadable
 * answer or a fault ends in one line of text. Sizes derive from the current width and height, so
 * they are worked out again on construction, activation and resize. The busy state set when the
 * call goes out is cleared by the answer, a failure or Back.
 */
#include "Availability.h"

#include "PlantSearch.h"
#include "Screens.h"
#include "fxg/Bar.h"
#include "kit/FontBinding.h"

#include "components/RecordList.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"
#include "valueObjects/AvailabilityVO.h"
#include "valueObjects/ResultVO.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using components::StateName;
using components::ViewState;
using valueObjects::AvailabilityVO;

namespace views {

namespace {

constexpr double PlantTypeFontFraction = 0.042;
constexpr double DescFontFraction = 0.0375;
constexpr double CellFontFraction = 0.05;
constexpr double HeaderFontFraction = 0.025;
constexpr int DescPanelHeight = 100;
// The width the sizes are given for.
constexpr double SizesWidth = 480;
constexpr int PlantColumnWidth = 130;

// The label starts with the placeholder text, which stays on screen if activation finds no chosen
// record.
QLabel *descLabel(const QString &name, QWidget *parent, QWidget *widthSource)
{
    auto *l = new QLabel(Availability::Placeholder, parent);
    l->setObjectName(name);
    l->setStyleSheet(u"color: #FFFFFF;"_s);
    // Long lines are cut, never widen the screen.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bindFontToWidth(l, widthSource, DescFontFraction);
    return l;
}

// Callers give the horizontal alignment only. With no flag but enabled, the text is drawn
// normally, not greyed, yet cannot be selected or edited. The item belongs to nobody until setItem
// hands it to the grid.
QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

// The session is held by reference and must outlive the screen. The record may be null; that is
// checked at activation, not here.
Availability::Availability(components::Session &session, std::shared_ptr<valueObjects::ResultVO> chosen,
                           QWidget *parent)
    : ListScreen(parent, {.buttonFont = PlantSearch::ButtonFont, .infoFont = PlantSearch::InfoFont, .busyAboveCentre = 0}),
      m_session(session), m_chosen(std::move(chosen))
{
    setObjectName(u"Availability"_s);
    setTitle(u"Availability"_s);
    setHeaderTitle(u"Availability"_s);
    // Counts and failures are read on the screen's dark ground.
    info()->setStyleSheet(u"color: #FFFFFF;"_s);

    // The plant: its code under "Plant Type" at the left, its description
    // lines on the bar at the right.
    auto *plant = new QHBoxLayout;
    plant->setSpacing(10);
    auto *typeColumn = new QVBoxLayout;
    auto *plantType = new QLabel(u"Plant Type"_s, this);
    plantType->setObjectName(u"lblPlantType"_s);
    QFont bold = plantType->font();
    bold.setBold(true);
    plantType->setFont(bold);
    plantType->setStyleSheet(u"color: #FFFFFF;"_s);
    bindFontToWidth(plantType, this, PlantTypeFontFraction);
    m_lblPdesc = new QLabel(this);
    m_lblPdesc->setObjectName(u"lblPdesc"_s);
    m_lblPdesc->setWordWrap(true);
    m_lblPdesc->setStyleSheet(u"color: #FFFFFF;"_s);
    bindFontToWidth(m_lblPdesc, this, DescFontFraction);
    typeColumn->addWidget(plantType);
    typeColumn->addWidget(m_lblPdesc);
    typeColumn->addStretch(1);
    auto *typeBox = new QWidget(this);
    typeBox->setLayout(typeColumn);
    m_typeBox = typeBox;
    typeColumn->setContentsMargins(0, 0, 0, 0);

    auto *bar = new Bar(this);
    bar->setObjectName(u"descPanel"_s);
    m_descPanel = bar;
    auto *descLines = new QVBoxLayout(bar);
    descLines->setContentsMargins(20, 14, 10, 10);
    descLines->setSpacing(0);
    m_lblDesc1 = descLabel(u"lblDesc1"_s, bar, this);
    m_lblDesc2 = descLabel(u"lblDesc2"_s, bar, this);
    m_lblDesc3 = descLabel(u"lblDesc3"_s, bar, this);
    descLines->addWidget(m_lblDesc1);
    descLines->addWidget(m_lblDesc2);
    descLines->addWidget(m_lblDesc3);
    descLines->addStretch(1);
    plant->addWidget(typeBox);
    // The stretch gives the bar whatever width the fixed-width code column leaves.
    plant->addWidget(bar, 1);
    // The cast is unchecked: it relies on ListScreen's top layout being a QVBoxLayout. Index 0
    // puts the plant above everything already in that layout.
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, plant);

    // The grid takes the list's place on the panel.
    QWidget *panel = list()->parentWidget();
    // A hidden widget takes no room in a layout, so the grid added to the same panel below gets
    // the space.
    list()->hide();
    const QStringList headers = columnHeaders();
    m_grid = new QTableWidget(0, int(headers.size()), panel);
    m_grid->setObjectName(u"gridStatus"_s);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFocusPolicy(Qt::NoFocus);
    m_grid->setWordWrap(true);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The columns share the screen's width; the grid never asks for more.
    m_grid->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_grid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    QHeaderView *columns = m_grid->horizontalHeader();
    // The style's own minimum could hold columns wider than their share. With the horizontal
    // scroll bar off, the last columns would then be out of reach.
    columns->setMinimumSectionSize(1);
    // The depot column's width is set in sizeToWidth; the five count columns split the rest
    // equally. On a 480-wide screen that is 150 for the depot and at most 66 for each count.
    columns->setSectionResizeMode(0, QHeaderView::Fixed);
    for (int c = 1; c < headers.size(); ++c)
        columns->setSectionResizeMode(c, QHeaderView::Stretch);
    bindFontToWidth(m_grid, this, CellFontFraction);
    bindFontToWidth(columns, this, HeaderFontFraction);
    panel->layout()->addWidget(m_grid);
    // Must come after the type box, bar and grid exist, since it uses all three.
    sizeToWidth();

    connect(this, &ListScreen::backClicked, this, [this] {
        // Whatever the server still says is for nobody now.
        m_call.reset();
        setBusy(false);
        if (navigator())
            navigator()->popView();
    });
}

Availability::~Availability() = default;

// The order must match the column numbers written in showAvailability. The constructor takes the
// grid's column count from this list.
QStringList Availability::columnHeaders()
{
    return {u"Depot"_s, u"Avail"_s, u"On Hire"_s, u"Collect"_s, u"Repair"_s, u"Other"_s};
}

void Availability::viewActivated()
{
    m_vs = dataAs<ViewState>();
    if (!m_vs)
        m_vs = m_session.viewState();
    // The search screen below shows its word and rows again.
    m_vs->setState(StateName::VIEW_AVAILABILITY);
    // The state is already set by now, so the way back works even without a record. No call is
    // sent.
    if (!m_chosen) {
        showFailure(FailedText);
        return;
    }
    m_lblDesc1->setText(m_chosen->desc1());
    m_lblDesc2->setText(m_chosen->desc2());
    m_lblDesc3->setText(m_chosen->desc3());
    m_lblPdesc->setText(m_chosen->pdesc());
    // A line the plant does not have takes no room on the bar.
    for (QLabel *l : {m_lblDesc1, m_lblDesc2, m_lblDesc3})
        l->setVisible(!l->text().isEmpty());
    // Hiding lines changes the height the bar needs, so the sizes are taken after the visibility
    // is settled.
    sizeToWidth();
    request();
}

// Needs a chosen record, which viewActivated has checked. Both callbacks use this screen, so the
// slot is a member and goes with it.
void Availability::request()
{
    setBusy(true);
    m_call = m_session.makeCallSlot();
    m_call->send(
        *m_session.serverPort(), u"getAvailability"_s, {amf::Value(m_chosen->id())},
        [this](const amf::Value &answer) { showAvailability(answer); },
        [this](const components::CallFault &fault) { showFailure(FailedText + u": "_s + fault.toString()); });
}

// An answer that cannot be read as records leaves the grid's rows as they were; an empty list
// leaves no rows.
void Availability::showAvailability(const amf::Value &answer)
{
    QList<std::shared_ptr<AvailabilityVO>> depots;
    if (!components::recordsOf(answer, &depots))
        return showFailure(FailedText);
    setBusy(false);
    // On a repeated answer, surplus rows go here with their items, and setItem deletes the item it
    // replaces.
    m_grid->setRowCount(int(depots.size()));
    const Qt::Alignment number = Qt::AlignRight;
    for (int r = 0; r < depots.size(); ++r) {
        const AvailabilityVO &d = *depots[r];
        m_grid->setItem(r, 0, cell(d.depotName(), Qt::AlignLeft));
        m_grid->setItem(r, 1, cell(QString::number(d.available()), number));
        m_grid->setItem(r, 2, cell(QString::number(d.onHire()), number));
        m_grid->setItem(r, 3, cell(QString::number(d.awaitingCollection()), number));
        m_grid->setItem(r, 4, cell(QString::number(d.inRepair()), number));
        m_grid->setItem(r, 5, cell(QString::number(d.other()), number));
    }
}

void Availability::resizeEvent(QResizeEvent *event)
{
    ListScreen::resizeEvent(event);
    sizeToWidth();
}

// At 720 by 1280 the factor is 1.5: code column 195, bar at least 150, rows 105, depot column 225.
// At 800 by 480 widths and rows scale by 800/480, so a row is 117, but the bar's minimum stays 100
// because it follows the 480 side.
void Availability::sizeToWidth()
{
    const auto scaled = [this](int px) { return int(std::lround(px * width() / SizesWidth)); };
    // On its side the screen is short: the bar follows the shorter side,
    // and the grid asks room for one row only and scrolls to the others.
    const bool sideways = width() > height();
    const int shorter = std::min(width(), height());
    m_typeBox->setFixedWidth(scaled(PlantColumnWidth));
    // The bar holds its lines whatever their size.
    const int lines = m_descPanel->layout()->totalSizeHint().height();
    m_descPanel->setFixedHeight(
        std::max(lines, int(std::lround(DescPanelHeight * shorter / SizesWidth))));
    // The rows are of fixed mode, so this resizes those already shown as well as setting the
    // height of later ones.
    m_grid->verticalHeader()->setDefaultSectionSize(scaled(RowHeight));
    m_grid->horizontalHeader()->resizeSection(0, scaled(DepotColumnWidth));
    // Room for the requested rows under the column headers at least.
    m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height()
                             + (sideways ? 1 : RequestedRowCount) * scaled(RowHeight) + 2 * m_grid->frameWidth());
}

// Also ends the busy state, so it suits failures before and after the call is sent. The grid is
// not cleared.
void Availability::showFailure(const QString &text)
{
    setBusy(false);
    info()->setText(text);
}

// The factory keeps a reference to the session, which must outlive it, and shares ownership of the
// record. Each run makes a new screen without a parent, which the caller must take over.
platform::ViewFactory availabilityScreen(components::Session &session, std::shared_ptr<valueObjects::ResultVO> chosen)
{
    return [&session, chosen] { return new Availability(session, chosen); };
}

} // namespace views
