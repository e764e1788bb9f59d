/*
 * Stamps each audit entry with the batch and device fixed at construction and gathers the entries
 * in one list.
 */
#include "AuditMobileDevice.h"

#include "valueObjects/AuditMobileDeviceVO.h"

namespace components {

AuditMobileDevice::AuditMobileDevice(qint32 batchId, qint32 deviceId)
    : m_batchId(batchId), m_deviceId(deviceId), m_auditLogs(amf::ArrayCollection::make())
{
}

void AuditMobileDevice::addAuditLog(const QString &description, qint32 sigcapQueueId)
{
    auto entry = std::make_shared<valueObjects::AuditMobileDeviceVO>();
    entry->setBatchId(m_batchId);
    entry->setDeviceId(m_deviceId);
    entry->setDescription(description);
    entry->setSigcapQueueId(sigcapQueueId);
    // Holders of getAuditLogs() share this list, so they see the new entry too.
    m_auditLogs->addItem(amf::Value(entry));
}

} // namespace components
