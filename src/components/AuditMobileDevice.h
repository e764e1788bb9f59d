#pragma once
// Collects the audit entries of one step of a download, sent together with
// one logAuditMobileDevice call.

#include "amf/ArrayCollection.h"

#include <QString>

#include <memory>

namespace components {

class AuditMobileDevice {
public:
    AuditMobileDevice(qint32 batchId, qint32 deviceId);

    qint32 batchId() const { return m_batchId; }
    qint32 deviceId() const { return m_deviceId; }

    // Appends a new entry with this collector's batch and device; its id stays 0.
    void addAuditLog(const QString &description, qint32 sigcapQueueId);
    // The entries in order of addition: the list itself, not a copy.
    const std::shared_ptr<amf::ArrayCollection> &getAuditLogs() const { return m_auditLogs; }

private:
    qint32 m_batchId;
    qint32 m_deviceId;
    std::shared_ptr<amf::ArrayCollection> m_auditLogs;
};

} // namespace components
