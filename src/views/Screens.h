#pragma once
// How screens reach one another: each screen's factory, bound to the
// session. A screen pushes another with the shared ViewState as its data.

#include "platform/ViewNavigator.h"

#include <QVariant>

#include <memory>

namespace components {
class Session;
class ViewState;
}
namespace valueObjects {
class ResultVO;
}

namespace views {

platform::ViewFactory homeScreen(components::Session &session);
platform::ViewFactory configScreen(components::Session &session);
platform::ViewFactory toDoListScreen(components::Session &session);
platform::ViewFactory syncListScreen(components::Session &session);
platform::ViewFactory returnsScreen(components::Session &session);
platform::ViewFactory workScheduleScreen(components::Session &session);
platform::ViewFactory plantSearchScreen(components::Session &session);
// The availability of the search result the user chose.
platform::ViewFactory availabilityScreen(components::Session &session, std::shared_ptr<valueObjects::ResultVO> chosen);
platform::ViewFactory jobDetailsScreen(components::Session &session);
platform::ViewFactory pickSingleScreen(components::Session &session);
platform::ViewFactory customerNotesScreen(components::Session &session);
platform::ViewFactory signatureScreen(components::Session &session);
platform::ViewFactory siteAndContactScreen(components::Session &session);
platform::ViewFactory driverNotesScreen(components::Session &session);

// The view state as a screen's data.
QVariant viewStateData(const std::shared_ptr<components::ViewState> &vs);

} // namespace views
