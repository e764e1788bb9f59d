#pragma once
#include <QString>

namespace components {

// The workflow states of ViewState::state: set by the screen that pushes or
// pops, tested by the next one.
struct StateName {
    static inline const QString NEW_DETAILS = QStringLiteral("new_details");
    static inline const QString DOCUMENT_SIGNED = QStringLiteral("document_signed");
    static inline const QString DOCUMENT_SIGNING_ABORTED = QStringLiteral("signing_aborted");
    static inline const QString VIEW_TODO_LIST = QStringLiteral("view_todo_list");
    static inline const QString GET_WORK = QStringLiteral("get_work");
    static inline const QString PLANT_SEARCH = QStringLiteral("plant_search");
    static inline const QString VIEW_AVAILABILITY = QStringLiteral("view_availability");
    static inline const QString PICKING_SINGLE = QStringLiteral("picking_single");
    static inline const QString SINGLE_PICKED = QStringLiteral("single_picked");
    static inline const QString CONFIGURING = QStringLiteral("configuring");
};

} // namespace components
