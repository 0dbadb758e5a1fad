/*
 * Shows a picture source as a list of icons whose thumbnails are made by one worker thread.
 * Refresh matches the list to the source's entries and queues a Job for each new item. Work takes
 * the jobs in order and posts each result back to the window's thread, where Finished puts it on
 * the item or removes the item. The mutex guards only jobs_ and stopping_; the widgets, counters
 * and knownFailures_ are touched on the window's thread alone, so Work must not use them directly.
 */
#include "app/qt/PictureGrid.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/Thumbnail.h"
#include "app/Viewer.h"
#include "app/qt/ThumbnailCache.h"

namespace {

constexpr int kItemRole = Qt::UserRole;       // the entry's name
constexpr int kSerialRole = Qt::UserRole + 1;  // the job making its thumbnail, 0 when done

// The thumbnail of one entry with the thumbnailer's scaling; null when the
// entry does not open.
QImage MakeThumbnail(const PictureSource& source, const PictureEntry& entry)
{
    OpenedPicture picture;
    {
        // The grid's reading never saves unpacked files.
        const UnpackedDataCapture quiet(nullptr);
        if (source.Open(entry, picture).status != OpenStatus::Ok)
            return {};
    }
    const ImgDesc& desc = picture.desc;
    uint32_t width = 0, height = 0;
    ThumbnailSize(desc.width, desc.height, desc.aspectX, desc.aspectY, kNormalThumbnailSize, &width, &height);
    const RgbPicture scaled = ScaleShownPicture(desc, width, height);
    if (scaled.rgb.empty())
        return {};
    // The QImage only wraps the buffer of `scaled`, so copy() must take the pixels before that
    // buffer goes. The row length is given because QImage otherwise expects rows padded to 4
    // bytes: a width of 50 gives 150 bytes here, not 152.
    return QImage(scaled.rgb.data(), int(scaled.width), int(scaled.height), int(scaled.width) * 3,
                  QImage::Format_RGB888)
        .copy();
}

QIcon Placeholder()
{
    QPixmap blank(kNormalThumbnailSize, kNormalThumbnailSize);
    blank.fill(QColor(64, 0, 0));
    return QIcon(blank);
}

}  // namespace

PictureGrid::PictureGrid(std::shared_ptr<const PictureSource> source, std::filesystem::path first, QWidget* parent)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      first_(std::move(first)),
      list_(new QListWidget(this)),
      placeholder_(Placeholder())
{
    setObjectName("pictureGrid");
    setWindowTitle(QString("Pictures in %1").arg(QString::fromStdString(source_->Title())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(kNormalThumbnailSize, kNormalThumbnailSize));
    list_->setGridSize(QSize(kNormalThumbnailSize + 24, kNormalThumbnailSize + 36));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setUniformItemSizes(true);
    list_->setWordWrap(true);
    // An item carries only its name, so the entry is looked up afresh; one that has left the
    // source since the last Refresh opens nothing.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const std::string name = item->data(kItemRole).toString().toStdString();
        for (const PictureEntry& e : source_->Entries())
            if (e.name == name && onOpen) {
                onOpen(e);
                break;
            }
    });
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(150);  // a copy of many files changes the folder many times
    connect(&refreshTimer_, &QTimer::timeout, this, &PictureGrid::Refresh);
    if (const std::filesystem::path folder = source_->WatchedFolder(); !folder.empty()) {
        watcher_.addPath(QString::fromStdString(folder.string()));
        // Starting a running timer restarts it, so Refresh waits for 150 ms without a change:
        // changes at 0, 100 and 200 ms lead to one Refresh at about 350 ms.
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { refreshTimer_.start(); });
    }
    resize(5 * (kNormalThumbnailSize + 24) + 40, 3 * (kNormalThumbnailSize + 36) + 20);
    worker_ = std::thread([this] { Work(); });
    Refresh();
    if (list_->count() > 0)
        list_->setCurrentRow(0);
}

// The flag is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. join() waits for a thumbnail in progress, since the worker uses members
// until it returns. Results already posted but not yet run are dropped by QObject's destructor.
PictureGrid::~PictureGrid()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void PictureGrid::StartAt(const std::filesystem::path& first)
{
    first_ = first;
    Refresh();
    if (list_->count() > 0)
        list_->setCurrentRow(0);
}

// The name is the key of an item, so entries of one source need distinct names.
QListWidgetItem* PictureGrid::ItemFor(const std::string& name) const
{
    const QString key = QString::fromStdString(name);
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(kItemRole).toString() == key)
            return list_->item(i);
    return nullptr;
}

void PictureGrid::Refresh()
{
    const std::vector<PictureEntry> entries = InViewOrder(source_->Entries(), first_);
    // Entries that left the source leave the grid.
    for (int i = list_->count() - 1; i >= 0; --i) {
        const std::string name = list_->item(i)->data(kItemRole).toString().toStdString();
        if (std::none_of(entries.begin(), entries.end(), [&](const PictureEntry& e) { return e.name == name; })) {
            // A serial other than 0 means a result is still due. Finished will find no such item
            // and ignore it, so the count is lowered here.
            if (list_->item(i)->data(kSerialRole).toULongLong() != 0)
                --pending_;
            delete list_->takeItem(i);
        }
    }
    std::vector<Job> added;
    int row = 0;
    for (const PictureEntry& e : entries) {
        QListWidgetItem* item = ItemFor(e.name);
        if (!item) {
            // Not there yet, or left out as no picture before: only a new file is tried.
            if (knownFailures_.count(e.name) && knownFailures_[e.name] == e.modified)
                continue;
            item = new QListWidgetItem(placeholder_, QString::fromStdString(e.name));
            item->setData(kItemRole, QString::fromStdString(e.name));
            item->setToolTip(QString::fromStdString(e.path.string()));
            // Serials start at 1, which leaves 0 free to mark a finished item.
            const uint64_t serial = nextSerial_++;
            item->setData(kSerialRole, QVariant::fromValue<qulonglong>(serial));
            list_->insertItem(row, item);
            ++pending_;
            added.push_back({serial, e});
        } else if (list_->row(item) != row) {
            // Rows above `row` are already in order, so the item moves up from below: for A B C
            // wanted as C A B, C goes from row 2 to 0 and the others then fit. Taking out the
            // current item makes the list choose another, so it is made current again.
            const bool current = list_->currentItem() == item;
            list_->takeItem(list_->row(item));
            list_->insertItem(row, item);
            if (current)
                list_->setCurrentItem(item);
        }
        ++row;
    }
    if (!added.empty()) {
        {
            // The jobs go in by view order, so thumbnails appear from the first picture onwards.
            const std::lock_guard lock(mutex_);
            for (Job& job : added)
                jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
}

void PictureGrid::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The condition also covers false wake-ups and jobs queued before the wait began. The
            // lock is held only to take a job, so Refresh never waits for decoding.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        QImage thumbnail;
        bool cached = false;
        // The cache identifies a thumbnail by file path and modification time, so it is used only
        // when the entries are files of their own.
        if (source_->FilesOfTheirOwn()) {
            thumbnail = ReadCachedThumbnail(job.entry.path, job.entry.modified);
            cached = !thumbnail.isNull();
        }
        if (thumbnail.isNull()) {
            thumbnail = MakeThumbnail(*source_, job.entry);
            if (!thumbnail.isNull() && source_->FilesOfTheirOwn())
                WriteCachedThumbnail(job.entry.path, job.entry.modified, thumbnail);
        }
        const QString name = QString::fromStdString(job.entry.name);
        const uint64_t serial = job.serial;
        const int64_t modified = job.entry.modified;
        // The lambda runs later on the window's thread, after `job` is gone, and therefore
        // captures copies. It carries a QImage because pixmaps belong to the window's thread.
        QMetaObject::invokeMethod(
            this,
            [this, serial, name, thumbnail, cached, modified] {
                // Noted before Finished removes the item, so that the next Refresh does not queue
                // the same file again.
                if (thumbnail.isNull())
                    knownFailures_[name.toStdString()] = modified;
                Finished(serial, name, thumbnail, cached);
            },
            Qt::QueuedConnection);
    }
}

void PictureGrid::Finished(uint64_t serial, const QString& name, const QImage& thumbnail, bool cached)
{
    QListWidgetItem* item = ItemFor(name.toStdString());
    // The item was removed, or made again for a newer file, in the meantime.
    if (!item || item->data(kSerialRole).toULongLong() != serial)
        return;
    // Each job lowers the count once: here, or in Refresh if its item was removed first.
    --pending_;
    item->setData(kSerialRole, QVariant::fromValue<qulonglong>(0));
    if (thumbnail.isNull()) {
        delete list_->takeItem(list_->row(item));
        return;
    }
    ++(cached ? fromCache_ : decoded_);
    // Centred on the placeholder's square, so that every item has one size.
    QPixmap square(kNormalThumbnailSize, kNormalThumbnailSize);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    // A thumbnail 28 pixels lower than the square starts 14 pixels down.
    painter.drawImage((kNormalThumbnailSize - thumbnail.width()) / 2, (kNormalThumbnailSize - thumbnail.height()) / 2,
                      thumbnail);
    painter.end();
    item->setIcon(QIcon(square));
}
