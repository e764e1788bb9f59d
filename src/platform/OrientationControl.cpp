/*
 * Keeps the orientation choice and logs changes; setting the same value again logs nothing.
 */
#include "OrientationControl.h"

#include "Logging.h"

namespace platform {

void QtOrientationControl::setAutoOrients(bool autoOrients)
{
    if (autoOrients != m_auto)
        qCInfo(lcPlatform) << "screen orientation:" << (autoOrients ? "automatic" : "portrait lock");
    m_auto = autoOrients;
}

} // namespace platform
