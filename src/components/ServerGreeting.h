#pragma once
#include <QString>

namespace components {

// The exact answer of the back office's `ping`: any other answer means the
// device is not talking to its own server.
inline const QString ServerGreeting = QStringLiteral("Wrenfold back office ready");

} // namespace components
