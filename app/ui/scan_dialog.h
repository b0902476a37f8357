// The window's Scan dialog (Ctrl+Shift+O): the devices SANE finds, the
// resolution and colour or grey, a preview of the whole bed on which a
// rectangle chooses the area, then one scan through the scan load stage.
// Scans run in a process of their own (see scan_process.h), watched by a
// thread of the dialog, and can be stopped.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/options.h"
#include "app/core/pipeline.h"
#include "app/ui/scan_preview.h"
#include "platform/scanner.h"

namespace clarovex {

class TScanDialog final : public QDialog {
    Q_OBJECT
public:
    // Lists the devices (in the scanning process); raises EScanError when
    // SANE cannot be loaded.
    TScanDialog(QWidget* parent, const TConversionOptions& options);
    // Stops a scan under way (see Abandon).
    ~TScanDialog() override;
    TScanDialog(const TScanDialog&) = delete;
    TScanDialog& operator=(const TScanDialog&) = delete;

    QComboBox* DeviceBox;
    QSpinBox* ResolutionBox;
    QComboBox* ModeBox;
    QPushButton* PreviewButton;
    QPushButton* ScanButton;
    QPushButton* StopButton;
    QPushButton* CancelButton;
    TScanPreview* Preview;
    // The chosen area, and what went wrong or is under way.
    QLabel* AreaLine;
    QLabel* StatusLine;

    // The scan, once the dialog was accepted; null before.
    std::shared_ptr<TWorkingImage> Scanned() const { return scanned_; }
    // The area the last scan or preview took as the device read it back;
    // nullopt when the device has no area to choose.
    std::optional<TScanArea> ScannedArea() const { return scannedArea_; }
    // The rectangle chosen on the preview, in the device's unit; nullopt
    // for the whole bed.
    std::optional<TScanArea> ChosenArea() const;
    // Whether a preview or a scan is under way.
    bool Scanning() const { return worker_.joinable(); }

    void reject() override;

private:
    struct TJob;
    struct TOutcome;

    void Start(bool preview);
    void Finish(const std::shared_ptr<TJob>& job, const TOutcome& outcome);
    void Stop();
    // Stops the scan under way and waits a while for its thread.
    void Abandon();
    void ShowScanning(bool scanning);
    void ShowArea();

    TConversionOptions options_;
    std::shared_ptr<TWorkingImage> scanned_;
    std::optional<TScanArea> scannedArea_;
    // The bed the preview shows, in the device's unit.
    std::optional<TScanArea> previewBed_;
    std::shared_ptr<TJob> job_;
    std::thread worker_;
};

}  // namespace clarovex
