#pragma once
#include <QString>

namespace components {

// The values of ViewState::runMode.
struct RunMode {
    static inline const QString MOBILE = QStringLiteral("mobile");
    static inline const QString COUNTER = QStringLiteral("counter");
    // The run mode of a device kind as the office's device record and the
    // settings store give it: 1 is a mobile device, any other a counter.
    // Every reader of the kind goes through here, so none can tell it apart.
    static QString ofKind(qint32 deviceMobile) { return deviceMobile == 1 ? MOBILE : COUNTER; }
};

} // namespace components
