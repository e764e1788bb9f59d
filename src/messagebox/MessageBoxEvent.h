#pragma once
// The event a message box's button dispatches; the box's signals carry
// these type strings.

#include "valueObjects/EventDispatcher.h"

namespace messagebox {

class MessageBoxEvent : public valueObjects::Event {
public:
    inline static const QString MESSAGEBOX_OK = QStringLiteral("messageBoxOK");
    inline static const QString MESSAGEBOX_CANCEL = QStringLiteral("messageBoxCANCEL");
    inline static const QString MESSAGEBOX_YES = QStringLiteral("messageBoxYES");
    inline static const QString MESSAGEBOX_NO = QStringLiteral("messageBoxNO");

    explicit MessageBoxEvent(QString type, bool bubbles = false, bool cancelable = false)
        : Event(std::move(type), bubbles, cancelable)
    {
    }
};

} // namespace messagebox
