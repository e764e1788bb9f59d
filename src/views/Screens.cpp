/*
 * Wraps the view state's shared pointer in the QVariant that pushView takes.
 */
#include "Screens.h"

#include "components/ViewState.h"

namespace views {

QVariant viewStateData(const std::shared_ptr<components::ViewState> &vs)
{
    return QVariant::fromValue(vs);
}

} // namespace views
