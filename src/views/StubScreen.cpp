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
    connect(back, &QPushButton::clicked, this, [this] { goBack(); });
    layout->addStretch(1);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(back);
}

void StubScreen::goBack()
{
    if (navigator())
        navigator()->popView();
}

namespace {

template <typename Make>
platform::ViewFactory stub(Make make)
{
    return [make] { return make(); };
}

} // namespace

platform::ViewFactory plantSearchScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"PlantSearch"_s, u"Plant Search"_s,
                              u"The plant search: finds plant by a word and leads to its availability."_s);
    });
}

platform::ViewFactory availabilityScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"Availability"_s, u"Availability"_s,
                              u"The availability of one plant item at each depot."_s);
    });
}

platform::ViewFactory jobDetailsScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"JobDetails"_s, u"Job"_s,
                              u"The job details: customer, site, contact and plant lines, leading to the signature."_s);
    });
}

namespace {

// The settings screen's place: Back returns to the home screen as the
// settings screen does, so the home screen checks the device again.
class ConfigStub : public StubScreen {
public:
    explicit ConfigStub(components::Session &session)
        : StubScreen(u"Config"_s, u"Settings"_s,
                     u"The settings screen: server address and port, device name, and the checks that prove them."_s),
          m_session(session)
    {
        m_session.stopTracking();
    }

protected:
    void goBack() override
    {
        if (auto vs = dataAs<components::ViewState>())
            vs->setState(components::StateName::CONFIGURING);
        if (navigator())
            navigator()->popToFirstView(platform::ViewTransition::FlipCubeDown);
    }

private:
    components::Session &m_session;
};

} // namespace

platform::ViewFactory configScreen(components::Session &session)
{
    return [&session] { return new ConfigStub(session); };
}

QVariant viewStateData(const std::shared_ptr<components::ViewState> &vs)
{
    return QVariant::fromValue(vs);
}

} // namespace views
