#pragma once
// The rows of a list screen: AMF values (job list items, search results, ...)
// shown through functions the screen sets, as an icon row shows them: a
// label, a message line under it, an icon at the left and a decorator image
// at the right.
//
// Rows given as a collection stay that collection's source array: a row the
// model removes leaves the collection too, and refresh() takes up changes
// made to the collection behind the model's back.

#include "amf/ArrayCollection.h"
#include "amf/Value.h"

#include <QAbstractListModel>
#include <QIcon>

#include <functional>
#include <memory>

namespace components {
class JobListItem;
}

namespace views {

class RowListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // The second line of the row (QString; null when there is none).
        MessageRole = Qt::UserRole + 1,
        // The image at the right of the row (QIcon; null when there is none).
        DecoratorRole,
        // The row's resource path of its icon (QString; empty when none).
        IconResourceRole,
    };

    using TextFunction = std::function<QString(const amf::Value &)>;

    explicit RowListModel(QObject *parent = nullptr);

    // The row's bold first line.
    void setLabelFunction(TextFunction f);
    // The row's second line.
    void setMessageFunction(TextFunction f);
    // A resource path of the row's icon, or empty for none.
    void setIconFunction(TextFunction f);
    // The same image at the right of every row; empty for none.
    void setDecorator(const QString &resource);
    QString decorator() const { return m_decorator; }

    void setRows(QList<amf::Value> rows);
    void setCollection(const std::shared_ptr<amf::ArrayCollection> &collection);
    // The collection whose source the rows are; null after setRows().
    std::shared_ptr<amf::ArrayCollection> collection() const { return m_collection; }
    // Re-reads the rows after their source changed elsewhere.
    void refresh();
    void clear();

    int count() const { return rowCount(); }
    // Undefined for a row out of range.
    amf::Value rowValue(int row) const;
    QList<amf::Value> rows() const;
    bool removeRowAt(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // What the rows are read from: the collection's own source array when
    // set from one, a private array otherwise.
    amf::ArrayPtr m_source;
    std::shared_ptr<amf::ArrayCollection> m_collection;
    TextFunction m_label;
    TextFunction m_message;
    TextFunction m_icon;
    QString m_decorator;
};

// Rows that are job list items: found and removed by their local work id.
class JobListModel : public RowListModel {
    Q_OBJECT
public:
    using RowListModel::RowListModel;

    // The row's work id; -1 when the row has none.
    qint32 workIdAt(int row) const;
    // The first row with that work id; -1 when none has it.
    int rowOfWorkId(qint32 workId) const;
    // Removes the row with that work id; false when none has it.
    bool removeByWorkId(qint32 workId);
    // Null when the row is not a job list item.
    std::shared_ptr<components::JobListItem> itemAt(int row) const;
    std::shared_ptr<components::JobListItem> itemByWorkId(qint32 workId) const;
};

} // namespace views
