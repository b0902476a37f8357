#include "app/ui/scan_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/core/scan_source.h"
#include "app/ui/busy_work.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"
#include "platform/scanner.h"

namespace clarovex {

namespace {

void ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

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
    ScanButton = new QPushButton(Tr(texts::ScanButtonCaption), this);
    ScanButton->setDefault(true);
    ScanButton->setEnabled(DeviceBox->count() > 0);
    auto* cancel = new QPushButton(Tr(texts::Cancel), this);

    auto* form = new QFormLayout;
    form->addRow(Tr(texts::ScanDeviceCaption), DeviceBox);
    form->addRow(Tr(texts::ScanResolutionCaption), ResolutionBox);
    form->addRow(Tr(texts::ScanModeCaption), ModeBox);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ScanButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    if (DeviceBox->count() == 0) layout->addWidget(new QLabel(Tr(texts::NoScanner), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScanButton, &QPushButton::clicked, this, [this] { ScanClick(); });
}

void TScanDialog::ScanClick() {
    auto image = std::make_shared<TWorkingImage>();
    bool scanned = false;
    try {
        const std::string device = DeviceBox->currentData().toString().toStdString();
        const int dpi = ResolutionBox->value();
        const auto mode = static_cast<TScanMode>(ModeBox->currentData().toInt());
        RunBusy([&] {
            TScanner scanner(device);
            scanner.SetResolution(dpi);
            scanner.SetMode(mode);
            scanned = ScanSource(scanner, options_, *image);
        });
    } catch (const Exception& e) {
        ShowError(this, QString::fromStdString(e.Message));
        return;
    }
    if (!scanned) {
        ShowError(this, Tr(texts::ScanFeederEmpty));
        return;
    }
    scanned_ = std::move(image);
    accept();
}

}  // namespace clarovex
