// The window's Scan dialog (Ctrl+Shift+O): the devices SANE finds, the
// resolution and colour or grey, then one scan through the scan load stage.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "app/core/options.h"
#include "app/core/pipeline.h"

namespace clarovex {

class TScanDialog final : public QDialog {
    Q_OBJECT
public:
    // Lists the devices; raises EScanError when SANE cannot be loaded.
    TScanDialog(QWidget* parent, const TConversionOptions& options);

    QComboBox* DeviceBox;
    QSpinBox* ResolutionBox;
    QComboBox* ModeBox;
    QPushButton* ScanButton;

    // The scan, once the dialog was accepted; null before.
    std::shared_ptr<TWorkingImage> Scanned() const { return scanned_; }

private:
    void ScanClick();

    TConversionOptions options_;
    std::shared_ptr<TWorkingImage> scanned_;
};

}  // namespace clarovex
