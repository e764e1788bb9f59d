#pragma once
// Events and a lightweight dispatcher: the records and the shared view state
// announce changes through this, and cost nothing while nobody listens.

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace valueObjects {

class Event {
public:
    explicit Event(QString type, bool bubbles = false, bool cancelable = false)
        : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}
    virtual ~Event() = default;

    QString type;
    bool bubbles = false;
    bool cancelable = false;
    // Set by the dispatcher when the event is sent: the object it came from.
    const void *target = nullptr;
};

// "propertyChange" of kind "update": the property's name with its old and
// new value. Values are QVariants: amf::Value for record fields, the C++
// value or shared pointer for the view state's properties.
class PropertyChangeEvent : public Event {
public:
    static constexpr const char *Type = "propertyChange";

    PropertyChangeEvent(QString property, QVariant oldValue, QVariant newValue, const void *source)
        : Event(QString::fromLatin1(Type)), kind(QStringLiteral("update")), property(std::move(property)),
          oldValue(std::move(oldValue)), newValue(std::move(newValue)), source(source) {}

    QString kind;
    QString property;
    QVariant oldValue;
    QVariant newValue;
    const void *source = nullptr;
};

class EventDispatcher {
public:
    using Listener = std::function<void(const Event &)>;
    using ListenerId = int;

    explicit EventDispatcher(const void *target = nullptr) : m_target(target) {}

    // Returns an id that removeEventListener takes; higher priority runs first.
    ListenerId addEventListener(const QString &type, Listener listener, int priority = 0);
    void removeEventListener(const QString &type, ListenerId id);
    bool hasEventListener(const QString &type) const;
    bool willTrigger(const QString &type) const { return hasEventListener(type); }
    // Sends the event to every listener of its type, in order; sets its target.
    // Listeners added or removed while dispatching take effect afterwards.
    bool dispatchEvent(Event &event) const;

    const void *target() const { return m_target; }
    void setTarget(const void *t) { m_target = t; }

private:
    struct Entry {
        QString type;
        ListenerId id;
        int priority;
        std::shared_ptr<Listener> fn;
    };
    const void *m_target = nullptr;
    std::vector<Entry> m_entries;
    ListenerId m_nextId = 1;
};

} // namespace valueObjects
