// The settings panel's rows: one per settings key the window offers beyond
// its sliders, print colour and GIF box. The panel is built from this table
// alone; a new key of the settings file needs one row here.
#pragma once

#include <cstddef>

namespace clarovex {

enum class TOptionKind {
    okSwitch,  // a check box: "1" when ticked, not given otherwise
    okChoice,  // a list of the values in Choices
    okNumber,  // a number as the key takes it ("300", "64K")
    okLength,  // pixels or a physical length ("12px", "2mm")
    okColour,  // a colour ($BBGGRR, as StampColor), or one of Choices
};

struct TOptionRow {
    const char* Key;  // the settings key, as the settings file spells it
    TOptionKind Kind;
    const char* Label;
    // okChoice, okColour: the values offered, separated by '|'; the empty
    // first one stands for the key not given. Others: an example shown in
    // the empty field.
    const char* Choices;
    // The result depends on the whole image at full resolution (its size,
    // what lies around a pixel): while the key is given, the previews
    // convert the whole source instead of a copy sized for them.
    bool WholeSource;
};

inline constexpr TOptionRow OptionRows[] = {
    // Cleaning the mark. Speck and hole sizes count pixels of the source.
    {"Preset", TOptionKind::okChoice, "Набор для документов", "|none|document", false},
    {"Edges", TOptionKind::okChoice, "Края", "|hard|soft", false},
    {"Ramp", TOptionKind::okChoice, "Переход к сплошной краске", "|linear|contrast", false},
    {"SolidLevel", TOptionKind::okNumber, "Сплошная краска от уровня", "auto, 90", false},
    {"Paper", TOptionKind::okColour, "Цвет бумаги", "|white|auto|local", false},
    {"RGBLevel", TOptionKind::okChoice, "Уровень RGB", "|auto", false},
    {"Flatten", TOptionKind::okSwitch, "Выровнять освещение", "", false},
    {"Greys", TOptionKind::okChoice, "Серые пиксели", "|white|keep", false},
    {"Specks", TOptionKind::okNumber, "Убрать крапинки меньше", "12, 0.2mm2", true},
    {"Holes", TOptionKind::okNumber, "Заполнить дырочки меньше", "12, 0.2mm2", true},
    {"Matte", TOptionKind::okColour, "Подложка GIF", "|none", false},
    // Fitting documents.
    {"Format", TOptionKind::okChoice, "Формат файла", "|png|gif|png8|pdf|svg", false},
    {"Crop", TOptionKind::okSwitch, "Обрезать по оттиску", "", true},
    {"CropMargin", TOptionKind::okLength, "Поля при обрезке", "12px, 2mm", false},
    {"KeepDPI", TOptionKind::okSwitch, "Записать разрешение источника", "", false},
    {"DPI", TOptionKind::okNumber, "Разрешение, dpi", "300", false},
    {"Width", TOptionKind::okLength, "Ширина", "600px, 40mm", true},
    {"Height", TOptionKind::okLength, "Высота", "400px, 30mm", true},
    {"MaxWidth", TOptionKind::okNumber, "Наибольшая ширина, пикс.", "1000", true},
    {"MaxHeight", TOptionKind::okNumber, "Наибольшая высота, пикс.", "1000", true},
    {"AutoOrient", TOptionKind::okSwitch, "Повернуть по EXIF", "", false},
    {"MaxBytes", TOptionKind::okNumber, "Наибольший размер файла", "64K, 1M", false},
    // Tracing into outlines (svg, and pdf with Vector); the previews show the raster result.
    {"Vector", TOptionKind::okSwitch, "PDF из контуров", "", false},
    {"VectorColors", TOptionKind::okChoice, "Цветов в контурах", "|1|2|3|4|auto", false},
    {"TraceSmooth", TOptionKind::okNumber, "Сглаживание углов", "0, 1", false},
    {"TraceSpeckle", TOptionKind::okNumber, "Отбросить контуры до, пикс.", "auto, 2", false},
    {"TraceOptimize", TOptionKind::okNumber, "Допуск упрощения, пикс.", "0.2", false},
};

}  // namespace clarovex
