#pragma once
// The list collection that travels as "flex.messaging.io.ArrayCollection":
// an externalizable wrapper around one array, its source.

#include "Value.h"

namespace amf {

// Reads the one array that a list collection externalizes as; null reads as
// an empty array. `kind` names the collection in the error.
inline bool readExternalSource(ExternalInput &in, ArrayPtr &source, const char *kind)
{
    Value v;
    if (!in.readValue(v))
        return false;
    if (v.isNull()) {
        source = Array::make();
        return true;
    }
    if (!v.isArray())
        return in.fail(QStringLiteral("%1 source is not an array").arg(QLatin1String(kind)));
    source = v.arrayValue();
    return true;
}

class ArrayCollection : public Object {
public:
    static constexpr const char *Alias = "flex.messaging.io.ArrayCollection";

    ArrayCollection() : m_source(Array::make()) {}
    explicit ArrayCollection(ArrayPtr source) : m_source(source ? std::move(source) : Array::make()) {}
    static std::shared_ptr<ArrayCollection> make(ArrayPtr source = nullptr)
    {
        return std::make_shared<ArrayCollection>(std::move(source));
    }
    static std::shared_ptr<ArrayCollection> make(QList<Value> items)
    {
        return std::make_shared<ArrayCollection>(Array::make(std::move(items)));
    }

    QString className() const override { return QString::fromLatin1(Alias); }
    bool isExternalizable() const override { return true; }
    void writeExternal(ExternalOutput &out) const override { out.writeValue(Value(m_source)); }
    bool readExternal(ExternalInput &in) override { return readExternalSource(in, m_source, "ArrayCollection"); }

    const ArrayPtr &source() const { return m_source; }
    void setSource(ArrayPtr s) { m_source = s ? std::move(s) : Array::make(); }

    int length() const { return int(m_source->dense.size()); }
    Value getItemAt(int i) const { return (i >= 0 && i < length()) ? m_source->dense.at(i) : Value(); }
    void addItem(const Value &v) { m_source->dense.append(v); }
    void removeAll() { m_source->dense.clear(); }

private:
    ArrayPtr m_source;
};

} // namespace amf
