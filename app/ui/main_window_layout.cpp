/*
 * Turns rows of the layout table into widgets. MakeControl lets Made choose the class by the row's
 * kind, then names the widget and places it in its parent, which must exist already and owns it
 * from then on. MainWindowRow looks a row up by name, for callers that need its data rather than
 * its control.
 */
#include "app/ui/main_window_layout.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "app/ui/jvx_slider.h"
#include "app/ui/translations.h"

namespace clarovex {

namespace {

QString Caption(const TControlRow& row) {
    return row.Caption != nullptr ? Tr(row.Caption) : QString();
}

// Places a control as the row says: its own size when the row gives none.
void Place(QWidget* control, const TControlRow& row) {
    // A row of {109, 4, 0, 0} only moves the control and leaves its size alone, while {180, 5,
    // 290, 13} sets both.
    if (row.Place.isEmpty()) {
        control->move(row.Place.topLeft());
    } else {
        control->setGeometry(row.Place);
    }
}

QWidget* Made(const TControlRow& row, QWidget* parent) {
    switch (row.Kind) {
        case TControlKind::ckPanel:
        case TControlKind::ckFramedPanel: {
            auto* panel = new TPanel(
                parent, row.Colour,
                row.Kind == TControlKind::ckFramedPanel ? TBevel::bvFrame : TBevel::bvNone);
            // A panel's caption is no word of the window's: shown as it is.
            if (row.Caption != nullptr) panel->SetCaption(QString::fromUtf8(row.Caption));
            return panel;
        }
        case TControlKind::ckLabel:
        case TControlKind::ckTitle:
            return MakeLabel(parent, row.Place.left(), row.Place.top(), Caption(row), row.Colour,
                             row.Kind == TControlKind::ckTitle);
        case TControlKind::ckIcon:
            return new QLabel(parent);
        case TControlKind::ckStripButton:
            return new TSpeedButton(parent, row.Glyph);
        case TControlKind::ckSpinBox:
            return new QSpinBox(parent);
        case TControlKind::ckPicture: {
            auto* picture = new TImageControl(parent, row.Colour);
            // The picture takes its geometry from the frame and the row's own place is not used,
            // so the frame must have its final size before its pictures are made.
            if (const auto* frame = qobject_cast<const TPanel*>(parent)) {
                picture->setGeometry(frame->ClientRect());
            }
            return picture;
        }
        case TControlKind::ckSlider:
            return new TJvxSlider(parent);
        case TControlKind::ckButton:
            return new TJvNavPanelButtonEx(parent, Caption(row));
        case TControlKind::ckCheckBox:
            return new QCheckBox(Caption(row), parent);
    }
    return nullptr;
}

}  // namespace

// Compares the text of the names, not their pointers. The reference stays valid for the whole run,
// as the table is a constant; an unknown name throws instead of reading past the end.
const TControlRow& MainWindowRow(const char* name) {
    const auto found =
        std::find_if(std::begin(MainWindowLayout), std::end(MainWindowLayout),
                     [name](const TControlRow& row) { return std::string_view(row.Name) == name; });
    if (found == std::end(MainWindowLayout)) throw std::out_of_range(name);
    return *found;
}

QWidget* MakeControl(const TControlRow& row, QWidget* parent) {
    QWidget* control = Made(row, parent);
    control->setObjectName(row.Name);
    // A picture fills its frame; a label without a size keeps its text's.
    if (row.Kind != TControlKind::ckPicture) Place(control, row);
    return control;
}

}  // namespace clarovex
