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

platform::ViewFactory syncListScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"SyncList"_s, u"Sync"_s,
                              u"The sync list: signed jobs parked on the device, sent one by one or all in turn."_s);
    });
}

platform::ViewFactory returnsScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"ActualReturns"_s, u"Returns"_s,
                              u"The returns screen: the report of plant to return, offloaded to the server."_s);
    });
}

platform::ViewFactory workScheduleScreen(components::Session &)
{
    return stub([] {
        return new StubScreen(u"GetWork"_s, u"Work Schedule"_s,
                              u"The work schedule: downloads the device's jobs."_s);
    });
}

QVariant viewStateData(const std::shared_ptr<components::ViewState> &vs)
{
    return QVariant::fromValue(vs);
}

} // namespace views
