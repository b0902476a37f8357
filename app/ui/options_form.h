// The settings panel: the options beyond the sliders, one row per entry of
// OptionRows, in the main window's frame. Every change is previewed at once;
// a value the settings cannot use is reported in the panel and not used.
// It also saves the window's settings as the batch preset and resets them.
#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

#include "app/ui/controls.h"
#include "app/ui/window_settings.h"

namespace clarovex {

class TOptionsForm final : public QWidget {
    Q_OBJECT
public:
    TOptionsForm();

    // The values as the settings file would hold them, by key, in the
    // table's order; empty: the key not given.
    TSettingValues Values() const;
    // Shows the values (keys not listed: not given) without a Changed.
    void SetValues(const TSettingValues& values);
    // The reason the values cannot be used; empty: none.
    void SetError(const QString& error);
    // A note under the buttons (where the preset went).
    void SetNote(const QString& note);

    TPanel* Panel1;  // title strip
    QLabel* Label1;
    TSpeedButton* btClose;
    QLabel* ErrorLabel;
    QLabel* NoteLabel;
    TJvNavPanelButtonEx* PresetButton;
    TJvNavPanelButtonEx* ResetButton;
    // The editing widget of a row (QCheckBox, QComboBox or QLineEdit).
    QWidget* Editor(const char* key) const;

signals:
    void Changed();
    void SavePreset();
    void Reset();
    void Moved(QPoint at);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FitHeight();

    std::vector<QWidget*> editors_;
    int baseHeight_ = 0;  // without an error line or a note  // one per row of OptionRows
};

}  // namespace clarovex
