/*
 * Stores the requested idle mode and logs it only when it changes.
 */
#include "KeepAwake.h"

#include "Logging.h"

namespace platform {

void QtKeepAwake::setKeepAwake(bool awake)
{
    if (awake != m_awake)
        qCInfo(lcPlatform) << "system idle mode:" << (awake ? "keep awake" : "normal");
    m_awake = awake;
}

} // namespace platform
