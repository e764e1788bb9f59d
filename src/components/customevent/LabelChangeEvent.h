#pragma once
#include "valueObjects/EventDispatcher.h"

namespace components {

// Carries a status text from background work to the screen that started it.
class LabelChangeEvent : public valueObjects::Event {
public:
    static inline const QString TYPE = QStringLiteral("LABELCHANGEVENT");
    explicit LabelChangeEvent(const QString &type, bool bubbles = false, bool cancelable = false)
        : Event(type, bubbles, cancelable) {}
    QString labelText;
};

// Tells the screen that started background work whether its buttons are usable.
class ButtonsEnabledEvent : public valueObjects::Event {
public:
    static inline const QString TYPE = QStringLiteral("BUTTONSENABLEDEVENT");
    explicit ButtonsEnabledEvent(const QString &type, bool bubbles = false, bool cancelable = false)
        : Event(type, bubbles, cancelable) {}
    bool enabled = false;
};

} // namespace components
