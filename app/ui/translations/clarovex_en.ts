<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>Clarovex</name>
    <message>
        <source>Clarovex</source>
        <translation>Clarovex</translation>
    </message>
    <message>
        <source>Исходная</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Обработка...</source>
        <translation>Working...</translation>
    </message>
    <message>
        <source>Оттенок от</source>
        <translation>Hue from</translation>
    </message>
    <message>
        <source>Оттенок до</source>
        <translation>Hue to</translation>
    </message>
    <message>
        <source>RGB-уровень</source>
        <translation>RGB level</translation>
    </message>
    <message>
        <source>Яркость</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Оттенок от:    </source>
        <translation>Hue from:    </translation>
    </message>
    <message>
        <source>Оттенок до:    </source>
        <translation>Hue to:    </translation>
    </message>
    <message>
        <source>RGB-уровень: </source>
        <translation>RGB level: </translation>
    </message>
    <message>
        <source>Яркость:          </source>
        <translation>Brightness:   </translation>
    </message>
    <message>
        <source>Выб. цвет печати:</source>
        <translation>Print colour:</translation>
    </message>
    <message>
        <source>clear</source>
        <translation>clear</translation>
    </message>
    <message>
        <source> Открыть</source>
        <translation> Open</translation>
    </message>
    <message>
        <source> Преобразовать</source>
        <translation> Convert</translation>
    </message>
    <message>
        <source>Выбрать цвет</source>
        <translation>Pick colour</translation>
    </message>
    <message>
        <source> [x] Очистить цвет</source>
        <translation> [x] Clear colour</translation>
    </message>
    <message>
        <source>GIF</source>
        <translation>GIF</translation>
    </message>
    <message>
        <source>   Сохранить</source>
        <translation>   Save</translation>
    </message>
    <message>
        <source>В отдельном окне</source>
        <translation>In a window of its own</translation>
    </message>
    <message>
        <source>Вписать в окно</source>
        <translation>Fit to the preview</translation>
    </message>
    <message>
        <source>Копировать&#9;Ctrl+C</source>
        <translation>Copy&#9;Ctrl+C</translation>
    </message>
    <message>
        <source>Сканирование</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Сканер:</source>
        <translation>Scanner:</translation>
    </message>
    <message>
        <source>Разрешение:</source>
        <translation>Resolution:</translation>
    </message>
    <message>
        <source>Режим:</source>
        <translation>Mode:</translation>
    </message>
    <message>
        <source>Цветной</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Оттенки серого</source>
        <translation>Grey</translation>
    </message>
    <message>
        <source>Сканировать</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Сканер не найден: SANE не видит ни одного устройства.</source>
        <translation>No scanner was found: SANE lists no device.</translation>
    </message>
    <message>
        <source>В устройстве подачи нет листа.</source>
        <translation>The document feeder is empty.</translation>
    </message>
    <message>
        <source>Просмотр</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Идёт предварительное сканирование…</source>
        <translation>Scanning the preview…</translation>
    </message>
    <message>
        <source>Идёт сканирование…</source>
        <translation>Scanning…</translation>
    </message>
    <message>
        <source>Сканирование останавливается…</source>
        <translation>Stopping the scan…</translation>
    </message>
    <message>
        <source>Сканирование прервалось: процесс сканирования завершился (%1).</source>
        <translation>The scan broke off: the scanning process ended (%1).</translation>
    </message>
    <message>
        <source>Сканер передал неполное изображение (%1).</source>
        <translation>The scanner sent an incomplete picture (%1).</translation>
    </message>
    <message>
        <source>Сканирование остановлено.</source>
        <translation>The scan was stopped.</translation>
    </message>
    <message>
        <source>Область: целиком (выделите прямоугольник на просмотре, чтобы сканировать часть)</source>
        <translation>Area: all of it (drag a rectangle on the preview to scan a part)</translation>
    </message>
    <message>
        <source>Область: %1 × %2 %3, левый верхний угол в (%4, %5)</source>
        <translation>Area: %1 × %2 %3, top left corner at (%4, %5)</translation>
    </message>
    <message>
        <source>Область: этот сканер не даёт её выбрать</source>
        <translation>Area: this scanner has none to choose</translation>
    </message>
    <message>
        <source>пикс.</source>
        <translation>px</translation>
    </message>
    <message>
        <source>Страница исходного файла (Ctrl+PgUp, Ctrl+PgDown)</source>
        <translation>Page of the source file (Ctrl+PgUp, Ctrl+PgDown)</translation>
    </message>
    <message>
        <source>Перекраска выключена: цвет печати не выбран</source>
        <translation>Recolouring is off: no print colour chosen</translation>
    </message>
    <message>
        <source>Диапазон оттенков пуст: «от» больше, чем «до»</source>
        <translation>The hue range is empty: “from” is above “to”</translation>
    </message>
    <message>
        <source>Разрешение не записывается: документ поставит знак в своём размере</source>
        <translation>No resolution is written: a document will place the mark at its own size</translation>
    </message>
    <message>
        <source>Параметры</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>(по умолчанию)</source>
        <translation>(default)</translation>
    </message>
    <message>
        <source>Все источники</source>
        <translation>All sources</translation>
    </message>
    <message>
        <source>Набор для документов</source>
        <translation>Preset for documents</translation>
    </message>
    <message>
        <source>Переход к сплошной краске</source>
        <translation>Ramp to solid ink</translation>
    </message>
    <message>
        <source>Серые пиксели</source>
        <translation>Grey pixels</translation>
    </message>
    <message>
        <source>Сохранить для пакетного режима</source>
        <translation>Save for batch mode</translation>
    </message>
    <message>
        <source>Сбросить настройки</source>
        <translation>Reset settings</translation>
    </message>
    <message>
        <source>Записано: </source>
        <translation>Written: </translation>
    </message>
    <message>
        <source>Нет домашней папки для файла настроек</source>
        <translation>No home folder for the settings file</translation>
    </message>
    <message>
        <source>Преобразование файлов рядом с исходными</source>
        <translation>Converting the files beside their sources</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Не преобразованы:</source>
        <translation>Not converted:</translation>
    </message>
    <message>
        <source>в файл %s уже пишет %s</source>
        <translation>%s is written by %s already</translation>
    </message>
    <message>
        <source>запись поверх исходного файла %s</source>
        <translation>would write over the source file %s</translation>
    </message>
    <message>
        <source>Фон: цвет окна</source>
        <translation>Backdrop: window colour</translation>
    </message>
    <message>
        <source>Фон: клетка</source>
        <translation>Backdrop: checkerboard</translation>
    </message>
    <message>
        <source>Фон: белый</source>
        <translation>Backdrop: white</translation>
    </message>
    <message>
        <source>Фон: чёрный</source>
        <translation>Backdrop: black</translation>
    </message>
    <message>
        <source>Вписать в окно&#9;Ctrl+0</source>
        <translation>Fit to window&#9;Ctrl+0</translation>
    </message>
    <message>
        <source>Исходный размер&#9;Ctrl+1</source>
        <translation>Actual size&#9;Ctrl+1</translation>
    </message>
    <message>
        <source>Снять выделение&#9;Esc</source>
        <translation>Clear selection&#9;Esc</translation>
    </message>
    <message>
        <source>прозрачный</source>
        <translation>transparent</translation>
    </message>
    <message>
        <source>мм</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>оттенок</source>
        <translation>hue</translation>
    </message>
    <message>
        <source>яркость</source>
        <translation>value</translation>
    </message>
    <message>
        <source>Выбор файла</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Файлы картинок (*.jpg,*.bmp,*.png)</source>
        <translation>Pictures (*.jpg,*.bmp,*.png)</translation>
    </message>
    <message>
        <source>Файлы GIF (*.gif)</source>
        <translation>GIF files (*.gif)</translation>
    </message>
    <message>
        <source>Файлы PNG (*.png)</source>
        <translation>PNG files (*.png)</translation>
    </message>
    <message>
        <source>Файлы PDF (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>Файлы SVG (*.svg)</source>
        <translation>SVG files (*.svg)</translation>
    </message>
    <message>
        <source>Файл «%1» уже существует. Заменить его?</source>
        <translation>“%1” exists already. Replace it?</translation>
    </message>
    <message>
        <source>Нет картинки для сохранения</source>
        <translation>No picture to save</translation>
    </message>
    <message>
        <source>Файлы %s не преобразуются: откройте JPEG, BMP или PNG</source>
        <translation>%s files are not converted: open a JPEG, BMP or PNG</translation>
    </message>
    <message>
        <source>Файл: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>Края</source>
        <translation>Edges</translation>
    </message>
    <message>
        <source>Сплошная краска от уровня</source>
        <translation>Solid ink from level</translation>
    </message>
    <message>
        <source>Цвет бумаги</source>
        <translation>Paper colour</translation>
    </message>
    <message>
        <source>Уровень RGB</source>
        <translation>RGB level</translation>
    </message>
    <message>
        <source>Выровнять освещение</source>
        <translation>Even out the lighting</translation>
    </message>
    <message>
        <source>Убрать крапинки меньше</source>
        <translation>Remove specks below</translation>
    </message>
    <message>
        <source>Заполнить дырочки меньше</source>
        <translation>Fill holes below</translation>
    </message>
    <message>
        <source>Подложка GIF</source>
        <translation>GIF matte</translation>
    </message>
    <message>
        <source>Формат файла</source>
        <translation>File format</translation>
    </message>
    <message>
        <source>Обрезать по оттиску</source>
        <translation>Crop to the mark</translation>
    </message>
    <message>
        <source>Поля при обрезке</source>
        <translation>Crop margin</translation>
    </message>
    <message>
        <source>Записать разрешение источника</source>
        <translation>Write the source’s resolution</translation>
    </message>
    <message>
        <source>Разрешение, dpi</source>
        <translation>Resolution, dpi</translation>
    </message>
    <message>
        <source>Ширина</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Высота</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>Наибольшая ширина, пикс.</source>
        <translation>Largest width, px</translation>
    </message>
    <message>
        <source>Наибольшая высота, пикс.</source>
        <translation>Largest height, px</translation>
    </message>
    <message>
        <source>Повернуть по EXIF</source>
        <translation>Turn by EXIF</translation>
    </message>
    <message>
        <source>Наибольший размер файла</source>
        <translation>Largest file size</translation>
    </message>
    <message>
        <source>PDF из контуров</source>
        <translation>PDF of outlines</translation>
    </message>
    <message>
        <source>Цветов в контурах</source>
        <translation>Colours in outlines</translation>
    </message>
    <message>
        <source>Сглаживание углов</source>
        <translation>Corner smoothing</translation>
    </message>
    <message>
        <source>Отбросить контуры до, пикс.</source>
        <translation>Drop outlines up to, px</translation>
    </message>
    <message>
        <source>Допуск упрощения, пикс.</source>
        <translation>Simplification tolerance, px</translation>
    </message>
</context>
</TS>
