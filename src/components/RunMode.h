#pragma once
#include <QString>

namespace components {

// The values of ViewState::runMode.
struct RunMode {
    static inline const QString MOBILE = QStringLiteral("mobile");
    static inline const QString COUNTER = QStringLiteral("counter");
};

} // namespace components
