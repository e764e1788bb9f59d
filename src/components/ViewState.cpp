/*
 * Runs each property change through one template: assign() compares old and new with a rule picked
 * per property, replaces the field, then passes both values to announce(), which sends them out as
 * a PropertyChangeEvent under the property's name. The field is written before the event goes out,
 * so a listener that reads the view state back already sees the new value.
 */
#include "ViewState.h"

namespace components {

namespace {
// Texts compare by content with null apart from empty.
bool sameText(const QString &a, const QString &b)
{
    // QString's == treats null and empty as equal, so the null check is what makes setRunMode("")
    // on a still-null run mode count as a change.
    return a.isNull() == b.isNull() && a == b;
}
bool sameValue(int a, int b) { return a == b; }
bool sameFlag(bool a, bool b) { return a == b; }
// NaN differs from everything, itself included.
bool sameNumber(double a, double b) { return a == b; }
// Compares pointers, not contents: editing a list in place and setting the same pointer again
// announces nothing.
template <typename P>
bool sameObject(const P &a, const P &b) { return a.get() == b.get(); }
} // namespace

ViewState::ViewState()
    : _config(HashMap::make(true)),
      _bindingEventDispatcher(this)
{
    // Initial values are stored directly: nobody hears about them.
    _listData = amf::ArrayCollection::make();
    _signature = amf::Array::make();
    _firstTime = true;
}

void ViewState::announce(const char *name, QVariant oldValue, QVariant newValue)
{
    if (!_bindingEventDispatcher.hasEventListener(QString::fromLatin1(valueObjects::PropertyChangeEvent::Type)))
        return;
    // The event lives only for this call, so a listener must copy what it wants to keep.
    valueObjects::PropertyChangeEvent event(QString::fromLatin1(name), std::move(oldValue), std::move(newValue), this);
    _bindingEventDispatcher.dispatchEvent(event);
}

template <typename T, typename Eq>
void ViewState::assign(T &field, T value, const char *name, Eq equal)
{
    if (equal(field, value))
        return;
    // The old value has to be taken before the move below overwrites the field; the new one is
    // then read from the field, as `value` has been moved from.
    QVariant oldValue = QVariant::fromValue(field);
    field = std::move(value);
    announce(name, std::move(oldValue), QVariant::fromValue(field));
}

void ViewState::setLocalDB(LocalDBPtr v) { assign(_localDB, std::move(v), "localDB", sameObject<LocalDBPtr>); }
void ViewState::setUsePhotosWithSigcap(bool v) { assign(_usePhotosWithSigcap, v, "usePhotosWithSigcap", sameFlag); }
void ViewState::setIsHireSystem(bool v) { assign(_isHireSystem, v, "isHireSystem", sameFlag); }
void ViewState::setHireSystem(HireSystem v)
{
    // Unknown and No are different values here, so learning a definite "no" is announced.
    assign(_hireSystem, v, "hireSystem", [](HireSystem a, HireSystem b) { return a == b; });
}
void ViewState::setFirstTime(bool v) { assign(_firstTime, v, "firstTime", sameFlag); }
void ViewState::setRunMode(const QString &v) { assign(_runMode, v, "runMode", sameText); }
void ViewState::setSvc(FacadePtr v) { assign(_svc, std::move(v), "svc", sameObject<FacadePtr>); }
void ViewState::setListData(CollectionPtr v) { assign(_listData, std::move(v), "listData", sameObject<CollectionPtr>); }
void ViewState::setDeviceName(const QString &v) { assign(_deviceName, v, "deviceName", sameText); }
void ViewState::setSelected(int v) { assign(_selected, v, "selected", sameValue); }
void ViewState::setDepot(int v) { assign(_depot, v, "depot", sameValue); }
void ViewState::setDetailIndex(int v) { assign(_detailIndex, v, "detailIndex", sameValue); }
void ViewState::setState(const QString &v) { assign(_state, v, "state", sameText); }
void ViewState::setDeviceId(int v) { assign(_deviceId, v, "deviceId", sameValue); }
void ViewState::setSearchString(const QString &v) { assign(_searchString, v, "searchString", sameText); }
void ViewState::setSignatureRotationDegrees(double v)
{
    // The angle starts as NaN, so setting NaN again still counts as a change, while 90 after 90
    // does not.
    assign(_signatureRotationDegrees, v, "signatureRotationDegrees", sameNumber);
}
void ViewState::setAppserverAddress(const QString &v) { assign(_appserverAddress, v, "appserverAddress", sameText); }
void ViewState::setAppserverPort(const QString &v) { assign(_appserverPort, v, "appserverPort", sameText); }
void ViewState::setSignature(amf::ArrayPtr v) { assign(_signature, std::move(v), "signature", sameObject<amf::ArrayPtr>); }
void ViewState::setQuickRefresh(bool v) { assign(_quickRefresh, v, "quickRefresh", sameFlag); }
void ViewState::setConfig(MapPtr v) { assign(_config, std::move(v), "config", sameObject<MapPtr>); }
void ViewState::setBatchId(int v) { assign(_batchId, v, "batchId", sameValue); }
void ViewState::setWorkId(qint32 v) { assign(_workId, v, "workId", sameValue); }

// A new array is a new pointer, so listeners hear of this even when the signature was already
// empty; the replaced array itself is not cleared.
void ViewState::forgetKeptSignature() { setSignature(amf::Array::make()); }

} // namespace components
