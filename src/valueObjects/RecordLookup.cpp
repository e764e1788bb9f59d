/*
 * Finds catalog records by wire alias through one hash, built on the first lookup and shared by
 * the typed reader hook and the secret check.
 */
#include "valueObjects/RecordLookup.h"

#include "amf/ClassRegistry.h"
#include "valueObjects/RecordCatalog.h"

#include <QHash>

namespace valueObjects {

const RecordDescriptor *catalogRecordForAlias(const QString &alias)
{
    static const QHash<QString, const RecordDescriptor *> byAlias = [] {
        QHash<QString, const RecordDescriptor *> h;
        for (DescriptorFn fn : recordCatalog())
            h.insert(fn().alias, &fn());
        return h;
    }();
    return byAlias.value(alias, nullptr);
}

void readCatalogRecordsTyped(amf::ClassRegistry &registry, const QString &aliasPrefix)
{
    // The prefix is captured by value because the lookup outlives this call. An empty prefix
    // matches every alias.
    registry.setUnregisteredLookup([aliasPrefix](const QString &alias) -> std::function<amf::ObjectPtr()> {
        if (!alias.startsWith(aliasPrefix))
            return {};
        const RecordDescriptor *d = catalogRecordForAlias(alias);
        if (!d)
            return {};
        return d->create;
    });
}

bool isSecretMember(const QString &alias, const QString &name)
{
    const RecordDescriptor *d = catalogRecordForAlias(alias);
    if (!d)
        return false;
    const int index = d->indexOf(name);
    // An unknown member gives a negative index, which must be ruled out before the cast to size_t.
    return index >= 0 && d->fields[size_t(index)].secret;
}

} // namespace valueObjects
