#include "valueObjects/RecordLookup.h"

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

} // namespace valueObjects
