#pragma once
// Where the application keeps its files: the private data directory (both
// databases and the settings file) and the user's documents directory.

#include <QString>

namespace platform {

class StorageDirectories {
public:
    virtual ~StorageDirectories() = default;
    // Private to the application; created on first use.
    virtual QString applicationStorageDirectory() const = 0;
    virtual QString documentsDirectory() const = 0;
};

// QStandardPaths::AppDataLocation and DocumentsLocation.
class QtStorageDirectories : public StorageDirectories {
public:
    QString applicationStorageDirectory() const override;
    QString documentsDirectory() const override;
};

} // namespace platform
