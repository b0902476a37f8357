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
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {

// The preview's resolution: the allowed one nearest to it, so the device's
// lowest where that is higher. Enough to see where the mark lies on the bed.
constexpr int PreviewResolution = 75;
// How long closing the dialog waits for a stopped scan to end (the device
// ends its pass, see TScanner::SetStopAtEnd) before it leaves it to end on
// its own.
constexpr std::chrono::seconds StopWait{3};

// A length of the area line: whole millimetres or pixels are fine enough.
QString Number(double value) {
    return QString::number(std::lround(value));
}

}  // namespace

// A scan under way. A stop only raises the flag: the scan's own thread ends
// the scan once the device has ended its pass, so that the window never
// waits on a device's stop.
struct TScanDialog::TJob {
    std::atomic<bool> Cancelled{false};
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Done = false;  // under Mutex
};

// What a scan's thread hands back.
struct TScanDialog::TOutcome {
    bool Preview = false;
    std::shared_ptr<TWorkingImage> Image;
    std::optional<TScanArea> Area;
    bool FeederEmpty = false;
    bool Cancelled = false;
    QString Error;
};

TScanDialog::TScanDialog(QWidget* parent, const TConversionOptions& options)
    : QDialog(parent), options_(options) {
    setWindowTitle(Tr(texts::ScanTitle));
    DeviceBox = new QComboBox(this);
    for (const TScannerInfo& s : ListScanners()) {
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
    worker_ =
        std::thread([dialog, job = job_, device, dpi, mode, area, preview, options = options_] {
            TOutcome outcome;
            outcome.Preview = preview;
            try {
                TScanner scanner(device);
                scanner.SetStopAtEnd(true);
                scanner.SetResolution(dpi);
                scanner.SetMode(mode);
                // A device can keep its settings from one opening to the next:
                // the preview and a scan of a chosen area give back the area
                // they found, so that a later scan without a rectangle takes
                // the device's own as before.
                struct TAreaKept {
                    TScanner& Scanner;
                    std::optional<TScanArea> Area;
                    ~TAreaKept() {
                        if (!Area) return;
                        try {
                            Scanner.SetArea(*Area);
                        } catch (const EScanError&) {
                            // The next scan finds the device as the preview left it.
                        }
                    }
                } kept{scanner, std::nullopt};
                if (preview) {
                    // The whole bed, where the device has one to choose in.
                    if (const std::optional<TScanArea> bed = scanner.Bed()) {
                        kept.Area = scanner.Area();
                        scanner.SetArea(*bed);
                    }
                } else if (area) {
                    kept.Area = scanner.Area();
                    scanner.SetArea(*area);
                }
                outcome.Area = scanner.Area();
                auto image = std::make_shared<TWorkingImage>();
                if (ScanSource(scanner, options, *image, &job->Cancelled))
                    outcome.Image = std::move(image);
                else
                    outcome.FeederEmpty = true;
            } catch (const EScanCancelled&) {
                outcome.Cancelled = true;
            } catch (const Exception& e) {
                outcome.Error = QString::fromStdString(e.Message);
            } catch (const std::exception& e) {
                outcome.Error = QString::fromStdString(e.what());
            }
            // A stop asked for while the last rows arrived still stops.
            if (job->Cancelled) {
                outcome.Cancelled = true;
                outcome.Image.reset();
            }
            {
                const std::lock_guard<std::mutex> lock(job->Mutex);
                job->Done = true;
            }
            job->Ended.notify_all();
            // Through the application: a dialog closed meanwhile may be gone.
            QMetaObject::invokeMethod(
                qApp,
                [dialog, job, outcome] {
                    if (dialog) dialog->Finish(job, outcome);
                },
                Qt::QueuedConnection);
        });
}

void TScanDialog::Finish(const std::shared_ptr<TJob>& job, const TOutcome& outcome) {
    // A scan that closing the dialog stopped has been waited for already.
    if (job != job_ || !worker_.joinable()) return;
    worker_.join();
    ShowScanning(false);
    if (outcome.Cancelled) {
        StatusLine->setText(Tr(texts::ScanStopped));
        return;
    }
    if (!outcome.Error.isEmpty()) {
        StatusLine->setText(outcome.Error);
        return;
    }
    if (outcome.FeederEmpty) {
        StatusLine->setText(Tr(texts::ScanFeederEmpty));
        return;
    }
    StatusLine->clear();
    scannedArea_ = outcome.Area;
    if (outcome.Preview) {
        previewBed_ = outcome.Area;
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
