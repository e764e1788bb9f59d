/*
 * Shows a title, a line of text and a Back button in place of a full screen, and supplies the
 * factories that create such screens. Each factory call builds a new StubScreen, whose Back pops
 * it from the navigator. The helper at the end packs the view state for handing to a pushed
 * screen.
 */
#include "StubScreen.h"

#include "Screens.h"

#include "components/Session.h"
#include "components/StateName.h"
#include "components/ViewState.h"
#include "platform/ViewNavigator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace views {

StubScreen::StubScreen(const QString &objectName, const QString &title, const QString &whatItWillBe, QWidget *parent)
    : platform::View(parent)
{
    setObjectName(objectName);
    setTitle(title);
    setStyleSheet(u"QLabel { color: #FFFFFF; }"_s);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(whatItWillBe, this);
    text->setObjectName(u"lblInfo"_s);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    auto *back = new QPushButton(u"Back"_s, this);
    back->setObjectName(u"btnBack"_s);
    // The lambda calls the virtual goBack, so a subclass's override takes effect on the same
    // button.
    connect(back, &QPushButton::clicked, this, [this] { goBack(); });
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(back);
}

void StubScreen::goBack()
{
    // A screen not held by a navigator has nothing to pop, and Back then does nothing.
    if (navigator())
        navigator()->popView();
}

namespace {

template <typename Make>
platform::ViewFactory stub(Make make)
{
    // Captured by value, so the factory keeps its own copy of the maker after this function
    // returns.
    return [make] { return make(); };
}

} // namespace

platform::ViewFactory pickSingleScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"PickSingle"_s, u"Pick Item"_s,
                              u"The item picking screen: the serialised item of a plant line, booked on the server."_s);
    });
}

platform::ViewFactory customerNotesScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"CustomerNotes"_s, u"Customer Notes"_s,
                              u"The customer notes page before the signature."_s);
    });
}

platform::ViewFactory driverNotesScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"DriverNotes"_s, u"Driver Notes"_s,
                              u"The driver notes page that finishes a signed job."_s);
    });
}

QVariant viewStateData(const std::shared_ptr<components::ViewState> &vs)
{
    // The variant holds a shared pointer, so the receiving screen works on the same state object,
    // not a copy, and keeps it alive.
    return QVariant::fromValue(vs);
}

} // namespace views
