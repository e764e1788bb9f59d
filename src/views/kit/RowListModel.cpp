/*
 * Presents an array of dynamic values as list rows and finds jobs in it by work id. The texts and
 * icons are not stored: data() calls the label, message and icon functions with the row's value
 * when a view asks. The array comes from setRows or from a collection, and replacing it or a
 * function resets the model. The job methods turn an id into a row number, -1 for none, and pass
 * that to the row methods, which check its range.
 */
#include "RowListModel.h"

#include "KitImages.h"
#include "components/LocalDB.h"

#include <cmath>

namespace views {

RowListModel::RowListModel(QObject *parent) : QAbstractListModel(parent), m_source(amf::Array::make()) {}

void RowListModel::setLabelFunction(TextFunction f)
{
    // A new function can change every row, hence the full reset; views drop their selection with
    // it.
    m_label = std::move(f);
    refresh();
}

void RowListModel::setMessageFunction(TextFunction f)
{
    m_message = std::move(f);
    refresh();
}

void RowListModel::setIconFunction(TextFunction f)
{
    m_icon = std::move(f);
    refresh();
}

void RowListModel::setDecorator(const QString &resource)
{
    m_decorator = resource;
    refresh();
}

void RowListModel::setRows(QList<amf::Value> rows)
{
    beginResetModel();
    // Otherwise a later refresh() would bring back the old collection's array in place of these
    // rows.
    m_collection.reset();
    m_source = amf::Array::make(std::move(rows));
    endResetModel();
}

void RowListModel::setCollection(const std::shared_ptr<amf::ArrayCollection> &collection)
{
    beginResetModel();
    m_collection = collection;
    m_source = collection ? collection->source() : amf::Array::make();
    endResetModel();
}

void RowListModel::refresh()
{
    // The collection may have been given a new source array meanwhile.
    beginResetModel();
    // Without a collection the array stays, and the reset only makes views ask for their data
    // again.
    if (m_collection)
        m_source = m_collection->source();
    endResetModel();
}

void RowListModel::clear()
{
    setRows({});
}

amf::Value RowListModel::rowValue(int row) const
{
    if (row < 0 || row >= m_source->length())
        return {};
    return m_source->dense.at(row);
}

QList<amf::Value> RowListModel::rows() const
{
    return m_source->dense;
}

bool RowListModel::removeRowAt(int row)
{
    if (row < 0 || row >= m_source->length())
        return false;
    beginRemoveRows({}, row, row);
    m_source->dense.removeAt(row);
    endRemoveRows();
    return true;
}

int RowListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->length();
}

QVariant RowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_source->length())
        return {};
    const amf::Value &row = m_source->dense.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_label ? m_label(row) : QString();
    case MessageRole:
        return m_message ? m_message(row) : QString();
    case IconResourceRole:
        return m_icon ? m_icon(row) : QString();
    case Qt::DecorationRole: {
        const QString resource = m_icon ? m_icon(row) : QString();
        return resource.isEmpty() ? QIcon() : svgIcon(resource);
    }
    case DecoratorRole:
        return m_decorator.isEmpty() ? QIcon() : svgIcon(m_decorator);
    default:
        return {};
    }
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(MessageRole, "message");
    names.insert(DecoratorRole, "decorator");
    names.insert(IconResourceRole, "iconResource");
    return names;
}

qint32 JobListModel::workIdAt(int row) const
{
    const amf::Value v = rowValue(row);
    if (!v.isObject() || !v.objectValue())
        return -1;
    // A row read back from the wire or the view state may be a plain object
    // whose id became a double.
    const amf::Value id = v.objectValue()->member(QStringLiteral("workid"));
    if (id.isInteger())
        return id.intValue();
    // Accepts only whole numbers that fit 32 bits: 42.0 gives 42, while 42.5, NaN and 3000000000.0
    // give -1. The range is checked before the cast, which is undefined for values outside it.
    if (id.isDouble() && std::isfinite(id.doubleValue()) && std::trunc(id.doubleValue()) == id.doubleValue()
        && std::abs(id.doubleValue()) <= 2147483647.0)
        return qint32(id.doubleValue());
    return -1;
}

int JobListModel::rowOfWorkId(qint32 workId) const
{
    // workIdAt() gives -1 for a row without a usable id, so a search for -1 would match such a
    // row. With duplicate ids the first row wins.
    if (workId < 0)
        return -1;
    for (int row = 0; row < count(); ++row)
        if (workIdAt(row) == workId)
            return row;
    return -1;
}

bool JobListModel::removeByWorkId(qint32 workId)
{
    // An unknown id becomes row -1, which removeRowAt() refuses with false.
    return removeRowAt(rowOfWorkId(workId));
}

std::shared_ptr<components::JobListItem> JobListModel::itemAt(int row) const
{
    return rowValue(row).objectAs<components::JobListItem>();
}

std::shared_ptr<components::JobListItem> JobListModel::itemByWorkId(qint32 workId) const
{
    // An unknown id becomes row -1, for which rowValue() hands on an empty value.
    return itemAt(rowOfWorkId(workId));
}

} // namespace views
