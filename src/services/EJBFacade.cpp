/*
 * Binds the facade to its fixed destination while it is being constructed.
 */
#include "EJBFacade.h"

namespace services {

EJBFacade::EJBFacade(QObject *parent)
    : Super_EJBFacade(parent)
{
    preInitializeService();
}

void EJBFacade::preInitializeService()
{
    setDestination(QString::fromLatin1(Destination));
}

} // namespace services
