#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

#include "ID3v1/ID3v1.h"
#include "ID3v2/ID3v2.h"
#include "transliteration/BatchRun.h"
#include "transliteration/Runs.h"
#include "transliteration/Settings.h"

namespace kavrena {

// What a run came to: the core's result and every file it went through, in order.
struct RunOutcome {
    JournaledRun run;
    Settings settings;  // the run's
    std::vector<FileReport> handled;
};

// Runs the batch on a thread of its own, so that the window keeps answering. The files are
// taken whole before the start: the worker never asks a widget anything.
class BatchThread : public QObject {
    Q_OBJECT
  public:
    explicit BatchThread(QObject* parent = nullptr);
    // Asks the run to stop and waits for the file in hand.
    ~BatchThread() override;

    bool Running() const { return thread_ != nullptr; }
    // The handlers serve the run alone until Finished.
    void Start(std::unique_ptr<FileListSource> files, TID3v1& id3v1, TID3v2& id3v2,
               const Settings& settings, const std::string& folder);
    // The run ends before its next file.
    void Stop() { stop_ = true; }
    bool Stopping() const { return stop_; }
    // Valid from Finished to the next Start.
    const RunOutcome& Outcome() const { return outcome_; }

  signals:
    // Emitted from the worker; connected receivers get it queued on their own thread.
    void Progress(int done, int total);
    void Finished();

  private:
    void Join();

    std::unique_ptr<FileListSource> files_;
    std::unique_ptr<QThread> thread_;
    std::atomic<bool> stop_ = false;
    RunOutcome outcome_;
};

}  // namespace kavrena
