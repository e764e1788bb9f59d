#pragma once
// Small helpers shared by the record tests: make a record by class name and
// record the change events it sends.

#include "valueObjects/RecordCatalog.h"
#include "valueObjects/Record.h"

#include <QList>
#include <QString>

#include <memory>

namespace recordtest {

inline std::shared_ptr<valueObjects::Record> makeRecord(const QString &className)
{
    for (valueObjects::DescriptorFn fn : valueObjects::recordCatalog()) {
        const valueObjects::RecordDescriptor &d = fn();
        if (d.className == className)
            return std::dynamic_pointer_cast<valueObjects::Record>(d.create());
    }
    return nullptr;
}

struct Change {
    QString property;
    amf::Value oldValue;
    amf::Value newValue;
    amf::Value seenInListener;  // the field as the listener read it
};

// Listens for "propertyChange" on a record for as long as it lives.
class ChangeLog {
public:
    explicit ChangeLog(valueObjects::Record &record) : m_record(record)
    {
        m_id = record.addEventListener(QStringLiteral("propertyChange"), [this](const valueObjects::Event &e) {
            const auto &pc = static_cast<const valueObjects::PropertyChangeEvent &>(e);
            changes.append({pc.property, pc.oldValue.value<amf::Value>(), pc.newValue.value<amf::Value>(),
                            m_record.member(pc.property)});
        });
    }
    ~ChangeLog() { m_record.removeEventListener(QStringLiteral("propertyChange"), m_id); }

    QList<Change> changes;

private:
    valueObjects::Record &m_record;
    valueObjects::EventDispatcher::ListenerId m_id;
};

} // namespace recordtest
