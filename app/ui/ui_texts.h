// Every text the windows show, defined once, in Russian: the window's own
// language. Shown through Tr() (translations.h), which gives the English of
// translations/clarovex_en.ts under any other locale. The dialog filters keep the
// "description|pattern;pattern" form; QtNameFilters turns them into Qt's form.
#pragma once

namespace clarovex::texts {

inline constexpr char Title[] = "Clarovex";

inline constexpr char SourceHeading[] = "Исходная";
inline constexpr char ResultHeading[] = "Результат";
inline constexpr char Busy[] = "Обработка...";

inline constexpr char HueLoCaption[] = "Оттенок от";
inline constexpr char HueHiCaption[] = "Оттенок до";
inline constexpr char RGBLevelCaption[] = "RGB-уровень";
inline constexpr char BrightnessCaption[] = "Яркость";

// Slider labels: prefix followed by the value.
inline constexpr char HueLoPrefix[] = "Оттенок от:    ";
inline constexpr char HueHiPrefix[] = "Оттенок до:    ";
inline constexpr char RGBLevelPrefix[] = "RGB-уровень: ";
inline constexpr char BrightnessPrefix[] = "Яркость:          ";

inline constexpr char PrintColourHeading[] = "Выб. цвет печати:";
inline constexpr char NoColour[] = "clear";

inline constexpr char OpenCaption[] = " Открыть";
inline constexpr char ConvertCaption[] = " Преобразовать";
inline constexpr char ChooseColourCaption[] = "Выбрать цвет";
inline constexpr char ClearColourCaption[] = " [x] Очистить цвет";
inline constexpr char GifCaption[] = "GIF";
inline constexpr char SaveCaption[] = "   Сохранить";

inline constexpr char OwnWindowItem[] = "В отдельном окне";
inline constexpr char FitItem[] = "Вписать в окно";
inline constexpr char CopyItem[] = "Копировать\tCtrl+C";
// The Scan dialog (Ctrl+Shift+O).
inline constexpr char ScanTitle[] = "Сканирование";
inline constexpr char ScanDeviceCaption[] = "Сканер:";
inline constexpr char ScanResolutionCaption[] = "Разрешение:";
inline constexpr char ScanModeCaption[] = "Режим:";
inline constexpr char ScanColour[] = "Цветной";
inline constexpr char ScanGrey[] = "Оттенки серого";
inline constexpr char ScanButtonCaption[] = "Сканировать";
inline constexpr char NoScanner[] = "Сканер не найден: SANE не видит ни одного устройства.";
inline constexpr char ScanFeederEmpty[] = "В устройстве подачи нет листа.";
// The preview scan and the area chosen on it; %1 x %2 the area's size,
// %3 its unit (MillimetresUnit or ScanUnitPixel), (%4, %5) its top left corner.
inline constexpr char ScanPreviewCaption[] = "Просмотр";
inline constexpr char ScanStopCaption[] = "Остановить";
inline constexpr char ScanPreviewing[] = "Идёт предварительное сканирование…";
inline constexpr char ScanScanning[] = "Идёт сканирование…";
inline constexpr char ScanStopping[] = "Сканирование останавливается…";
// %1: "signal 11", "status 5".
inline constexpr char ScanProcessDied[] =
    "Сканирование прервалось: процесс сканирования завершился (%1).";
// %1: what is wrong with it.
inline constexpr char ScanPictureIncomplete[] = "Сканер передал неполное изображение (%1).";
inline constexpr char ScanStopped[] = "Сканирование остановлено.";
inline constexpr char ScanAreaWhole[] =
    "Область: целиком (выделите прямоугольник на просмотре, чтобы сканировать часть)";
inline constexpr char ScanAreaChosen[] = "Область: %1 × %2 %3, левый верхний угол в (%4, %5)";
inline constexpr char ScanNoArea[] = "Область: этот сканер не даёт её выбрать";
inline constexpr char ScanUnitPixel[] = "пикс.";
// The page chooser of a source of several pages.
inline constexpr char PageChooserTip[] = "Страница исходного файла (Ctrl+PgUp, Ctrl+PgDown)";

// The hint under the sliders.
inline constexpr char RecolouringOffHint[] = "Перекраска выключена: цвет печати не выбран";
inline constexpr char EmptyHueRangeHint[] = "Диапазон оттенков пуст: «от» больше, чем «до»";
// The source states a density that the output will not (KeepDPI off).
inline constexpr char DensityNotWrittenHint[] =
    "Разрешение не записывается: документ поставит знак в своём размере";

// The settings panel.
inline constexpr char OptionsTitle[] = "Параметры";
inline constexpr char NotGivenChoice[] = "(по умолчанию)";
inline constexpr char SavePresetCaption[] = "Сохранить для пакетного режима";
inline constexpr char ResetCaption[] = "Сбросить настройки";
inline constexpr char PresetWritten[] = "Записано: ";
inline constexpr char NoHomeFolder[] = "Нет домашней папки для файла настроек";

// Several files dropped at once.
inline constexpr char DropBatchLabel[] = "Преобразование файлов рядом с исходными";
inline constexpr char Cancel[] = "Отмена";
inline constexpr char DropBatchFailed[] = "Не преобразованы:";
// Refused by the plan (%s: the output, then the dropped file that writes it).
inline constexpr char DropSharedOutput[] = "в файл %s уже пишет %s";
// (%s: the output, itself a dropped file.)
inline constexpr char DropOverSource[] = "запись поверх исходного файла %s";

// The result window's menu and the pixel readout of both preview windows.
inline constexpr char BackdropWindowItem[] = "Фон: цвет окна";
inline constexpr char BackdropCheckerboardItem[] = "Фон: клетка";
inline constexpr char BackdropWhiteItem[] = "Фон: белый";
inline constexpr char BackdropBlackItem[] = "Фон: чёрный";
inline constexpr char ZoomFitItem[] = "Вписать в окно\tCtrl+0";
inline constexpr char ZoomNaturalItem[] = "Исходный размер\tCtrl+1";
inline constexpr char ClearSelectionItem[] = "Снять выделение\tEsc";
inline constexpr char TransparentReadout[] = "прозрачный";
// The title strip's size on paper.
inline constexpr char MillimetresUnit[] = "мм";
inline constexpr char HueReadout[] = "оттенок";
inline constexpr char ValueReadout[] = "яркость";

inline constexpr char FileDialogTitle[] = "Выбор файла";
// The open dialog's patterns are those of every extension the window converts.
inline constexpr char OpenFilterDescription[] = "Файлы картинок (*.jpg,*.bmp,*.png)";
// The second filter of the Open dialog: every source format.
inline constexpr char AllSourcesFilter[] = "Все источники";
inline constexpr char GifFilter[] = "Файлы GIF (*.gif)|*.gif";
inline constexpr char PngFilter[] = "Файлы PNG (*.png)|*.png";
inline constexpr char PdfFilter[] = "Файлы PDF (*.pdf)|*.pdf";
inline constexpr char SvgFilter[] = "Файлы SVG (*.svg)|*.svg";

// Save to a name that exists once its extension is appended (%1: the name).
inline constexpr char ReplaceQuestion[] = "Файл «%1» уже существует. Заменить его?";
inline constexpr char NothingToSave[] = "Нет картинки для сохранения";
// An opened picture whose kind the conversion has no loader for (%s: its extension).
inline constexpr char NoConverter[] = "Файлы %s не преобразуются: откройте JPEG, BMP или PNG";
// Under the text of an error met reading a source (%1: the file's path).
inline constexpr char ReadFileLine[] = "Файл: %1";

}  // namespace clarovex::texts
