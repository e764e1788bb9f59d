#pragma once
// The one shared, observable state of a run: every screen receives it and
// hands it back. A setter stores only a real change and announces it only
// when someone listens for "propertyChange".

#include "LocalDB.h"
#include "amf/ArrayCollection.h"
#include "amf/Value.h"
#include "components/hashmap/HashMap.h"
#include "valueObjects/EventDispatcher.h"

#include <QString>
#include <QVariant>

#include <cmath>
#include <memory>

namespace services {
class EJBFacade;
}

namespace components {

class ViewState {
public:
    using LocalDBPtr = std::shared_ptr<LocalDB>;
    using FacadePtr = std::shared_ptr<services::EJBFacade>;
    using CollectionPtr = std::shared_ptr<amf::ArrayCollection>;
    using MapPtr = std::shared_ptr<HashMap>;

    ViewState();
    ViewState(const ViewState &) = delete;
    ViewState &operator=(const ViewState &) = delete;

    const LocalDBPtr &localDB() const { return _localDB; }
    void setLocalDB(LocalDBPtr v);
    bool usePhotosWithSigcap() const { return _usePhotosWithSigcap; }
    void setUsePhotosWithSigcap(bool v);
    bool isHireSystem() const { return _isHireSystem; }
    void setIsHireSystem(bool v);
    // What the device check learnt of the hire system: nothing yet (no
    // device record), or the record's own flag. Only a known "no" hides the
    // Returns button.
    enum class HireSystem { Unknown, Yes, No };
    HireSystem hireSystem() const { return _hireSystem; }
    void setHireSystem(HireSystem v);
    bool firstTime() const { return _firstTime; }
    void setFirstTime(bool v);
    const QString &runMode() const { return _runMode; }
    void setRunMode(const QString &v);
    const FacadePtr &svc() const { return _svc; }
    void setSvc(FacadePtr v);
    const CollectionPtr &listData() const { return _listData; }
    void setListData(CollectionPtr v);
    const QString &deviceName() const { return _deviceName; }
    void setDeviceName(const QString &v);
    int selected() const { return _selected; }
    void setSelected(int v);
    int depot() const { return _depot; }
    void setDepot(int v);
    int detailIndex() const { return _detailIndex; }
    void setDetailIndex(int v);
    const QString &state() const { return _state; }
    void setState(const QString &v);
    int deviceId() const { return _deviceId; }
    void setDeviceId(int v);
    const QString &searchString() const { return _searchString; }
    void setSearchString(const QString &v);
    double signatureRotationDegrees() const { return _signatureRotationDegrees; }
    void setSignatureRotationDegrees(double v);
    const QString &appserverAddress() const { return _appserverAddress; }
    void setAppserverAddress(const QString &v);
    const QString &appserverPort() const { return _appserverPort; }
    void setAppserverPort(const QString &v);
    const amf::ArrayPtr &signature() const { return _signature; }
    void setSignature(amf::ArrayPtr v);
    bool quickRefresh() const { return _quickRefresh; }
    void setQuickRefresh(bool v);
    const MapPtr &config() const { return _config; }
    void setConfig(MapPtr v);
    int batchId() const { return _batchId; }
    void setBatchId(int v);

    // The local work id of the job the job screens work on (0: none). The
    // job details screen takes it from the tapped to-do item when it is
    // pushed; the screens after it read the job by this id, never by a row
    // index into a list that may change meanwhile.
    qint32 workId() const { return _workId; }
    void setWorkId(qint32 v);

    // Empties `signature`. The strokes of a signing that was backed out of
    // are kept with their job in the job database (LocalDB::keepStrokes),
    // never here: the app may end before the pad opens again.
    void forgetKeptSignature();

    // Event-dispatcher operations, forwarded to the view state's own dispatcher.
    valueObjects::EventDispatcher::ListenerId addEventListener(const QString &type, valueObjects::EventDispatcher::Listener l,
                                                               int priority = 0)
    {
        return _bindingEventDispatcher.addEventListener(type, std::move(l), priority);
    }
    void removeEventListener(const QString &type, valueObjects::EventDispatcher::ListenerId id)
    {
        _bindingEventDispatcher.removeEventListener(type, id);
    }
    bool dispatchEvent(valueObjects::Event &e) const { return _bindingEventDispatcher.dispatchEvent(e); }
    bool hasEventListener(const QString &type) const { return _bindingEventDispatcher.hasEventListener(type); }
    bool willTrigger(const QString &type) const { return _bindingEventDispatcher.willTrigger(type); }

private:
    template <typename T, typename Eq>
    void assign(T &field, T value, const char *name, Eq equal);
    void announce(const char *name, QVariant oldValue, QVariant newValue);

    LocalDBPtr _localDB;
    bool _usePhotosWithSigcap = false;
    bool _isHireSystem = false;
    HireSystem _hireSystem = HireSystem::Unknown;
    bool _firstTime = false;
    QString _runMode;
    FacadePtr _svc;
    CollectionPtr _listData;
    QString _deviceName;
    int _selected = 0;
    int _depot = 0;
    int _detailIndex = 0;
    QString _state;
    int _deviceId = 0;
    QString _searchString;
    double _signatureRotationDegrees = std::nan("");
    QString _appserverAddress;
    QString _appserverPort;
    amf::ArrayPtr _signature;
    bool _quickRefresh = false;
    MapPtr _config;
    int _batchId = 0;
    qint32 _workId = 0;

    valueObjects::EventDispatcher _bindingEventDispatcher;
};

} // namespace components

Q_DECLARE_METATYPE(std::shared_ptr<components::LocalDB>)
Q_DECLARE_METATYPE(std::shared_ptr<services::EJBFacade>)
Q_DECLARE_METATYPE(std::shared_ptr<amf::ArrayCollection>)
Q_DECLARE_METATYPE(std::shared_ptr<components::HashMap>)
Q_DECLARE_METATYPE(amf::ArrayPtr)
Q_DECLARE_METATYPE(std::shared_ptr<components::ViewState>)
