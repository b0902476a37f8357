#include "app/ui/scan_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "app/core/scan_source.h"
#include "app/ui/controls.h"
#include "app/ui/scan_process.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {

// The preview's resolution: the allowed one nearest to it, so the device's
// lowest where that is higher. Enough to see where the mark lies on the bed.
constexpr int PreviewResolution = 75;
// How long closing the dialog waits for a stopped scan's process to end
// (it is killed after ScanStopGrace) before it leaves its thread to end on
// its own.
constexpr std::chrono::seconds StopWait{3};

// A length of the area line: whole millimetres or pixels are fine enough.
QString Number(double value) {
    return QString::number(std::lround(value));
}

}  // namespace

// A scan under way, in a process of its own (see scan_process.h). A stop
// only raises the flag: the scan's thread ends that process.
struct TScanDialog::TJob {
    std::atomic<bool> Cancelled{false};
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Done = false;  // under Mutex
};

// What a scan's thread hands back.
struct TScanDialog::TOutcome {
    bool Preview = false;
    TScanResult Result;
    std::shared_ptr<TWorkingImage> Image;
};

TScanDialog::TScanDialog(QWidget* parent, const TConversionOptions& options)
    : QDialog(parent), options_(options) {
    setWindowTitle(Tr(texts::ScanTitle));
    DeviceBox = new QComboBox(this);
    for (const TScannerInfo& s : ListScannersApart()) {
        DeviceBox->addItem(QString::fromStdString(s.Vendor + " " + s.Model + " (" + s.Name + ")"),
                           QString::fromStdString(s.Name));
    }
    ResolutionBox = new QSpinBox(this);
    ResolutionBox->setRange(25, 2400);
    ResolutionBox->setValue(300);
    ResolutionBox->setSuffix(" dpi");
    ModeBox = new QComboBox(this);
    ModeBox->addItem(Tr(texts::ScanColour), static_cast<int>(TScanMode::smColor));
    ModeBox->addItem(Tr(texts::ScanGrey), static_cast<int>(TScanMode::smGray));
    Preview = new TScanPreview(this);
    AreaLine = new QLabel(this);
    StatusLine = new QLabel(this);
    StatusLine->setTextFormat(Qt::PlainText);
    StatusLine->setWordWrap(true);
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PreviewButton = new QPushButton(Tr(texts::ScanPreviewCaption), this);
    ScanButton = new QPushButton(Tr(texts::ScanButtonCaption), this);
    ScanButton->setDefault(true);
    StopButton = new QPushButton(Tr(texts::ScanStopCaption), this);
    CancelButton = new QPushButton(Tr(texts::Cancel), this);

    auto* form = new QFormLayout;
    form->addRow(Tr(texts::ScanDeviceCaption), DeviceBox);
    form->addRow(Tr(texts::ScanResolutionCaption), ResolutionBox);
    form->addRow(Tr(texts::ScanModeCaption), ModeBox);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(PreviewButton, QDialogButtonBox::ActionRole);
    buttons->addButton(StopButton, QDialogButtonBox::ActionRole);
    buttons->addButton(ScanButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    if (DeviceBox->count() == 0) layout->addWidget(new QLabel(Tr(texts::NoScanner), this));
    layout->addLayout(form);
    layout->addWidget(Preview, 1);
    layout->addWidget(AreaLine);
    layout->addWidget(StatusLine);
    layout->addWidget(buttons);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(PreviewButton, &QPushButton::clicked, this, [this] { Start(true); });
    connect(ScanButton, &QPushButton::clicked, this, [this] { Start(false); });
    connect(StopButton, &QPushButton::clicked, this, [this] { Stop(); });
    connect(Preview, &TScanPreview::SelectionChanged, this, [this] { ShowArea(); });
    // Another device has another bed.
    connect(DeviceBox, &QComboBox::currentIndexChanged, this, [this] {
        previewBed_.reset();
        Preview->SetImage(QImage());
        ShowArea();
    });
    ShowScanning(false);
    ShowArea();
}

TScanDialog::~TScanDialog() {
    Abandon();
}

std::optional<TScanArea> TScanDialog::ChosenArea() const {
    const QRectF chosen = Preview->Selection();
    const QImage& image = Preview->Image();
    if (chosen.isEmpty() || !previewBed_ || image.isNull()) return std::nullopt;
    // The preview spans the bed: a pixel's place on it is its share of it.
    const TScanArea& bed = *previewBed_;
    const double w = (bed.Right - bed.Left) / image.width();
    const double h = (bed.Bottom - bed.Top) / image.height();
    return TScanArea{bed.Left + chosen.left() * w, bed.Top + chosen.top() * h,
                     bed.Left + chosen.right() * w, bed.Top + chosen.bottom() * h, bed.Unit};
}

void TScanDialog::ShowArea() {
    if (!Preview->Image().isNull() && !previewBed_) {
        AreaLine->setText(Tr(texts::ScanNoArea));
        return;
    }
    const std::optional<TScanArea> area = ChosenArea();
    if (!area) {
        AreaLine->setText(Tr(texts::ScanAreaWhole));
        return;
    }
    const bool pixels = area->Unit == TScanUnit::suPixel;
    AreaLine->setText(Tr(texts::ScanAreaChosen)
                          .arg(Number(area->Right - area->Left), Number(area->Bottom - area->Top),
                               Tr(pixels ? texts::ScanUnitPixel : texts::MillimetresUnit),
                               Number(area->Left), Number(area->Top)));
}

void TScanDialog::ShowScanning(bool scanning) {
    const bool devices = DeviceBox->count() > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{DeviceBox, ResolutionBox, ModeBox, Preview})
        w->setEnabled(!scanning);
    PreviewButton->setEnabled(!scanning && devices);
    ScanButton->setEnabled(!scanning && devices);
    StopButton->setEnabled(scanning);
}

void TScanDialog::Start(bool preview) {
    if (worker_.joinable()) return;
    const std::string device = DeviceBox->currentData().toString().toStdString();
    const int dpi = preview ? PreviewResolution : ResolutionBox->value();
    const auto mode = static_cast<TScanMode>(ModeBox->currentData().toInt());
    const std::optional<TScanArea> area = preview ? std::nullopt : ChosenArea();
    job_ = std::make_shared<TJob>();
    StatusLine->setText(Tr(preview ? texts::ScanPreviewing : texts::ScanScanning));
    ShowScanning(true);
    const QPointer<TScanDialog> dialog(this);
    TScanRequest request{device, dpi, mode, area, preview};
    worker_ = std::thread([dialog, job = job_, request, preview, options = options_] {
        auto outcome = std::make_shared<TOutcome>();
        outcome->Preview = preview;
        outcome->Result = RunScanProcess(request, job->Cancelled);
        // A stop asked for while the last rows arrived still stops.
        if (job->Cancelled) outcome->Result.Kind = TScanResult::TKind::skCancelled;
        if (outcome->Result.Kind == TScanResult::TKind::skPicture) {
            outcome->Image = std::make_shared<TWorkingImage>();
            ScannedSource(*outcome->Result.Bitmap, outcome->Result.Resolution, options,
                          *outcome->Image);
        }
        outcome->Result.Bitmap.reset();
        {
            const std::lock_guard<std::mutex> lock(job->Mutex);
            job->Done = true;
        }
        job->Ended.notify_all();
        // Through the application: a dialog closed meanwhile may be gone.
        QMetaObject::invokeMethod(
            qApp,
            [dialog, job, outcome] {
                if (dialog) dialog->Finish(job, *outcome);
            },
            Qt::QueuedConnection);
    });
}

void TScanDialog::Finish(const std::shared_ptr<TJob>& job, const TOutcome& outcome) {
    // A scan that closing the dialog stopped has been waited for already.
    if (job != job_ || !worker_.joinable()) return;
    worker_.join();
    ShowScanning(false);
    const TScanResult& result = outcome.Result;
    const QString said = QString::fromStdString(result.Message);
    switch (result.Kind) {
        case TScanResult::TKind::skCancelled:
            StatusLine->setText(Tr(texts::ScanStopped));
            return;
        case TScanResult::TKind::skFeederEmpty:
            StatusLine->setText(Tr(texts::ScanFeederEmpty));
            return;
        case TScanResult::TKind::skFailed:
            StatusLine->setText(said);
            return;
        case TScanResult::TKind::skDied:
            StatusLine->setText(
                Tr(texts::ScanProcessDied).arg(QString::fromStdString(result.Detail)) +
                (said.isEmpty() ? QString() : " " + said));
            return;
        case TScanResult::TKind::skIncomplete:
            StatusLine->setText(
                Tr(texts::ScanPictureIncomplete).arg(QString::fromStdString(result.Detail)));
            return;
        case TScanResult::TKind::skPicture:
            break;
    }
    StatusLine->clear();
    scannedArea_ = result.Area;
    if (outcome.Preview) {
        previewBed_ = result.Area;
        Preview->SetImage(BitmapToImage(outcome.Image->Bitmap));
        Preview->SetChoosable(previewBed_.has_value());
        ShowArea();
        return;
    }
    scanned_ = outcome.Image;
    accept();
}

void TScanDialog::Stop() {
    if (!worker_.joinable()) return;
    job_->Cancelled = true;
    StopButton->setEnabled(false);
    StatusLine->setText(Tr(texts::ScanStopping));
}

void TScanDialog::Abandon() {
    if (!worker_.joinable()) return;
    job_->Cancelled = true;
    std::unique_lock<std::mutex> lock(job_->Mutex);
    const bool ended = job_->Ended.wait_for(lock, StopWait, [this] { return job_->Done; });
    lock.unlock();
    // A thread whose device does not come back is left to end on its own;
    // what it hands back then finds no dialog.
    if (ended)
        worker_.join();
    else
        worker_.detach();
}

void TScanDialog::reject() {
    Abandon();
    ShowScanning(false);
    QDialog::reject();
}

}  // namespace clarovex
