// View > Pictures in folder: the thumbnails of a picture source in a grid,
// the shown picture first and then the others in the order the viewer steps
// through them. The thumbnails are made on a worker thread (or taken from
// the desktop's thumbnail cache, and written there); files that do not open
// leave the grid; files that appear in the folder join it. Enter or a double
// click opens one.
#pragma once

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/PictureSource.h"

class PictureGrid : public QWidget {
    Q_OBJECT
public:
    PictureGrid(std::shared_ptr<const PictureSource> source, std::filesystem::path first, QWidget* parent = nullptr);
    ~PictureGrid() override;

    // Runs when the user chooses an entry.
    std::function<void(const PictureEntry&)> onOpen;

    QListWidget* list() const { return list_; }
    const PictureSource& source() const { return *source_; }
    // Entries whose thumbnail is still being made.
    int pending() const { return pending_; }
    // Thumbnails made by decoding, and those taken from the cache.
    int decoded() const { return decoded_; }
    int fromCache() const { return fromCache_; }
    // Reads the entries again now (the folder watcher does it after a change).
    void Refresh();
    // Starts the order at another entry (the picture shown now) and selects it.
    void StartAt(const std::filesystem::path& first);

private:
    struct Job {
        uint64_t serial;
        PictureEntry entry;
    };
    void Work();
    void Finished(uint64_t serial, const QString& name, const QImage& thumbnail, bool cached);
    QListWidgetItem* ItemFor(const std::string& name) const;

    std::shared_ptr<const PictureSource> source_;
    std::filesystem::path first_;
    QListWidget* list_;
    QFileSystemWatcher watcher_;
    QTimer refreshTimer_;
    QIcon placeholder_;
    int pending_ = 0;
    int decoded_ = 0;
    int fromCache_ = 0;
    uint64_t nextSerial_ = 1;
    // Entries that did not open, by name, with the modification time they had then.
    std::map<std::string, int64_t> knownFailures_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};
