// Several files dropped on the window are converted with the window's
// options, each beside its source under the name Save gives it when its
// suggestion is taken (<name>_TR.PNG, .GIF or .PDF), on a thread of their
// own while a progress dialog shows how far it got and can cancel it. The
// outputs are planned as the command line plans its files: a file dropped
// twice is converted once, and a file whose output another dropped file
// writes too, or whose output is a dropped file, is refused.
#pragma once

#include <QObject>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/core/options.h"

class QWidget;

namespace clarovex {

class TDropBatch final : public QObject {
    Q_OBJECT
public:
    TDropBatch(std::vector<std::string> sources, TConversionOptions options);
    // Cancels what has not started and waits for the file in progress.
    ~TDropBatch() override;

    // Converts all, showing the progress dialog over `parent`; returns when
    // done or cancelled.
    void Run(QWidget* parent);

    const std::vector<std::string>& Written() const { return written_; }
    // "file: reason" for each file refused by the plan, then for each that failed.
    const std::vector<std::string>& Failures() const { return failures_; }
    bool Cancelled() const { return cancel_; }

signals:
    void Progress(int done, const QString& file);
    void Finished();

private:
    void Convert();

    std::vector<std::string> sources_;  // those the plan keeps
    const TConversionOptions options_;
    std::vector<std::string> written_, failures_;  // written by the thread until Finished
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

}  // namespace clarovex
