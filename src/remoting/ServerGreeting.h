#pragma once

#include "remoting/ServerGreetingSetting.h"

#include <QString>

namespace remoting {

// The back office's fixed answer to `ping`: a connectivity check passes only
// when the answer is exactly this text. A setting of the deployment (the
// build setting WF_SERVER_GREETING, UTF-8); the stand-in back office seeds
// its demo data with the same text.
inline constexpr const char *ServerGreeting = WF_SERVER_GREETING;

inline QString serverGreeting()
{
    return QString::fromUtf8(ServerGreeting);
}

} // namespace remoting
