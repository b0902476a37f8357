#include "app/ui/drop_batch.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>

#include "app/core/file_names.h"
#include "app/core/pipeline.h"
#include "app/ui/ui_texts.h"
#include "platform/exceptions.h"

namespace clarovex {

TDropBatch::TDropBatch(std::vector<std::string> sources, TConversionOptions options)
    : sources_(std::move(sources)), options_(std::move(options)) {}

TDropBatch::~TDropBatch() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

void TDropBatch::Convert() {
    for (size_t i = 0; i < sources_.size() && !cancel_; ++i) {
        const std::string& source = sources_[i];
        emit Progress(int(i), QFile::decodeName(QByteArray::fromStdString(source)));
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
    QProgressDialog dialog(QString::fromUtf8(texts::DropBatchLabel),
                           QString::fromUtf8(texts::Cancel), 0, int(sources_.size()), parent);
    dialog.setWindowTitle(QString::fromUtf8(texts::Title));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QEventLoop loop;
    // Queued: the signals come from the conversion thread.
    connect(this, &TDropBatch::Progress, &dialog, [&](int done, const QString& file) {
        dialog.setValue(done);
        dialog.setLabelText(QString::fromUtf8(texts::DropBatchLabel) + "\n" +
                            QFileInfo(file).fileName());
    });
    connect(this, &TDropBatch::Finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    connect(&dialog, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
    dialog.show();
    thread_ = std::thread([this] { Convert(); });
    loop.exec();
    thread_.join();
    dialog.setValue(int(sources_.size()));
}

}  // namespace clarovex
