/*
 * Runs one transliteration batch on a QThread. Start hands the worker the file list, the tag
 * handlers and the settings; the worker fills outcome_ and emits Progress after each file. When
 * the thread finishes, Join releases the thread and the list and emits Finished. stop_ is the one
 * flag both sides touch while the run goes on.
 */
#include "ui/BatchThread.h"

namespace kavrena {
namespace {

// This is the run's total, so only selected items count: 3 selected of 10 listed gives Progress(n,
// 3).
int SelectedCount(const FileListSource& files) {
    int selected = 0;
    for (int index = 0, count = files.ItemCount(); index < count; ++index)
        selected += files.IsSelected(index) ? 1 : 0;
    return selected;
}

}  // namespace

BatchThread::BatchThread(QObject* parent) : QObject(parent) {}

BatchThread::~BatchThread() {
    stop_ = true;
    if (thread_) thread_->wait();
}

void BatchThread::Start(std::unique_ptr<FileListSource> files, TID3v1& id3v1, TID3v2& id3v2,
                        const Settings& settings, const std::string& folder) {
    if (Running()) return;
    files_ = std::move(files);
    stop_ = false;
    outcome_ = RunOutcome();
    outcome_.settings = settings;
    // Only the worker touches outcome_ until the thread has ended.
    thread_.reset(QThread::create([this, &id3v1, &id3v2, folder] {
        const int total = SelectedCount(*files_);
        emit Progress(0, total);
        outcome_.run = TransliterateJournaled(
            *files_, id3v1, id3v2, outcome_.settings, folder,
            [this, total](const FileReport& report) {
                outcome_.handled.push_back(report);
                emit Progress(static_cast<int>(outcome_.handled.size()), total);
            },
            [this] { return stop_.load(); });
    }));
    // The connection crosses threads, so Join runs on this object's thread after the worker has
    // returned.
    connect(thread_.get(), &QThread::finished, this, &BatchThread::Join);
    thread_->start();
}

void BatchThread::Join() {
    if (!thread_) return;
    thread_->wait();
    thread_.reset();
    files_.reset();
    emit Finished();
}

}  // namespace kavrena
