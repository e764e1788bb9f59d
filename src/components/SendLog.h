#pragma once
// The diagnostic upload: a copy of every row of the job tables `work` and
// `work_detail` (deleted and finished jobs included; no documents,
// signatures, photos, notes or GPS points) sent to the back office in one
// `sendLog` call, so the office can see what the device holds.
//
// The job database is opened read-only for the reading and closed again; a
// missing file is reported, never created. Each send() ends in exactly one
// finished() signal, always from the event loop: ok when the server answered
// true, otherwise a message saying what went wrong (no file, a table that
// cannot be read, a fault, or the server's refusal).

#include "valueObjects/SendLogVO.h"

#include <QObject>
#include <QString>

#include <memory>

namespace services {
class EJBFacade;
}

namespace components {

class SendLog : public QObject {
    Q_OBJECT
public:
    // `directory` holds both sigcap.db and the device settings (the stored
    // server that its own facade is pointed at); empty means the app's
    // private data directory.
    explicit SendLog(const QString &directory = QString(), QObject *parent = nullptr);
    ~SendLog() override;

    void send();

    // The record of the latest send(), for the settings screen's trace.
    std::shared_ptr<valueObjects::SendLogVO> sendLogVO() const { return m_sendLogVO; }

signals:
    void finished(bool ok, const QString &message);

private:
    bool populate(QString *error);
    void report(bool ok, const QString &message);

    QString m_path;
    services::EJBFacade *m_facade = nullptr;  // child
    std::shared_ptr<valueObjects::SendLogVO> m_sendLogVO;
};

} // namespace components
