/*
 * Turns dropped paths into converted files on a worker thread while the caller's thread runs an
 * event loop. The constructor settles which sources remain and records the refusals; Run starts
 * Convert, which works through them and reports back by signals. The two threads share the atomic
 * cancel flag and the result lists, which are settled once the worker has been joined.
 */
#include "app/ui/drop_batch.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>

#include "app/core/file_names.h"
#include "app/core/output_plan.h"
#include "app/core/pipeline.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "platform/exceptions.h"

namespace clarovex {

TDropBatch::TDropBatch(std::vector<std::string> sources, TConversionOptions options)
    : options_(std::move(options)) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& source : sources) {
        files.emplace_back(source, OutputFileName(source, options_.OutputFormat()));
    }
    const TOutputPlan plan = PlanOutputs(files);
    // Why each refused file was refused; listed in the order dropped.
    std::vector<std::string> refused(files.size());
    // Indices in a collision refer to the dropped list, so refused[i] belongs to files[i].
    for (const TOutputCollision& collision : plan.Collisions) {
        const std::string& output = files[collision.File].second;
        refused[collision.File] =
            collision.Kind == TOutputCollision::TKind::ckBothWrite
                ? Format(Tr(texts::DropSharedOutput).toUtf8().constData(), output.c_str(),
                         files[collision.Other].first.c_str())
                : Format(Tr(texts::DropOverSource).toUtf8().constData(), output.c_str());
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!refused[i].empty()) failures_.push_back(files[i].first + ": " + refused[i]);
    }
    // files holds its own copies of the paths, so moving entries out of sources leaves the
    // messages above intact.
    for (const size_t i : plan.Kept) {
        if (refused[i].empty()) sources_.push_back(std::move(sources[i]));
    }
}

TDropBatch::~TDropBatch() {
    // Set before the join, so the wait lasts one file at most; destroying a joinable std::thread
    // would terminate the process.
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void TDropBatch::Convert() {
    for (size_t i = 0; i < sources_.size() && !cancel_; ++i) {
        const std::string& source = sources_[i];
        // Counts files already passed: three sources give 0, 1, 2, and Run sets 3 after the join.
        emit Progress(int(i), QFile::decodeName(QByteArray::fromStdString(source)));
        // Caught per file, so one failure does not stop the rest or escape the thread.
        try {
            const TSourceFormat* format =
                FindSourceFormat(UpperExtension(source), TLoadMode::lmInteractive);
            if (format == nullptr) continue;
            const std::string output = OutputFileName(source, options_.OutputFormat());
            ConvertFile(source, *format, options_, output);
            written_.push_back(output);
        } catch (const Exception& e) {
            failures_.push_back(source + ": " + e.Message);
        } catch (const std::exception& e) {
            failures_.push_back(source + ": " + e.what());
        }
    }
    emit Finished();
}

void TDropBatch::Run(QWidget* parent) {
    QProgressDialog dialog(Tr(texts::DropBatchLabel), Tr(texts::Cancel), 0, int(sources_.size()),
                           parent);
    dialog.setWindowTitle(Tr(texts::Title));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QEventLoop loop;
    // Queued: the signals come from the conversion thread.
    connect(this, &TDropBatch::Progress, &dialog, [&](int done, const QString& file) {
        dialog.setValue(done);
        dialog.setLabelText(Tr(texts::DropBatchLabel) + "\n" + QFileInfo(file).fileName());
    });
    // A queued quit waits for exec even when the thread finishes first; a direct one would be
    // lost.
    connect(this, &TDropBatch::Finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    connect(&dialog, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
    dialog.show();
    thread_ = std::thread([this] { Convert(); });
    loop.exec();
    thread_.join();
    dialog.setValue(int(sources_.size()));
}

}  // namespace clarovex
