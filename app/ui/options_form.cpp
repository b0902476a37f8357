/*
 * Builds the settings panel from OptionRows and converts between its editors and key/value pairs.
 * editors_ holds one widget per row in the table's order, and Editor, Values and SetValues pair
 * the two by index. A user's edit leads to Changed, while SetValues fills the editors silently.
 * SetError and SetNote both end in FitHeight, which never goes below the height measured at the
 * end of the constructor.
 */
#include "app/ui/options_form.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/option_rows.h"
#include "app/ui/translations.h"
#include "app/ui/ui_texts.h"

namespace clarovex {

namespace {

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// The leading bar yields an empty first entry: "|white|keep" becomes "", "white" and "keep".
QStringList Choices(const TOptionRow& row) {
    return Text(row.Choices).split('|');
}

// The text a choice shows: the empty one stands for the key not given.
QString ChoiceText(const QString& value) {
    return value.isEmpty() ? Tr(texts::NotGivenChoice) : value;
}

// A colour in the settings file's notation: $BBGGRR.
QString ColourValue(const QColor& colour) {
    // Padding with zeros keeps six digits: red 255, green 128 and blue 0 give $0080FF.
    return QString("$%1").arg(qulonglong(FromQColor(colour)), 6, 16, QChar('0')).toUpper();
}

}  // namespace

// A frameless window gets no title bar from the system, so the strip, its close button and the
// dragging are made here.
TOptionsForm::TOptionsForm() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("OptionsForm");
    setWindowTitle(Tr(texts::OptionsTitle));
    setFont(UiFont());

    Panel1 = new TPanel(this, StripColor);
    Label1 = MakeLabel(Panel1, 6, 4, Tr(texts::OptionsTitle), clWhite, true);
    btClose = new TSpeedButton(Panel1, CloseGlyph);
    connect(btClose, &QAbstractButton::clicked, this, &QWidget::close);
    OnMouseDown(Panel1, [this](QMouseEvent* event) { DragWindow(this, Panel1, event); });

    auto* outer = new QVBoxLayout(this);
    // Inside the strip and the 3-pixel frame.
    outer->setContentsMargins(3 + 8, 23 + 8, 3 + 8, 3 + 8);
    auto* form = new QFormLayout;
    outer->addLayout(form);
    for (const TOptionRow& row : OptionRows) {
        QWidget* editor = nullptr;
        switch (row.Kind) {
            case TOptionKind::okSwitch: {
                auto* box = new QCheckBox(this);
                connect(box, &QCheckBox::toggled, this, &TOptionsForm::Changed);
                editor = box;
                break;
            }
            case TOptionKind::okChoice: {
                auto* list = new QComboBox(this);
                // Each item shows a text that may be translated but carries the raw value as its
                // data. Values() reads the data, so a translation does not end up in the settings.
                for (const QString& choice : Choices(row))
                    list->addItem(ChoiceText(choice), choice);
                // Connected after the list is filled, because the first item added changes the
                // current index and would report an edit during construction.
                connect(list, &QComboBox::currentIndexChanged, this, &TOptionsForm::Changed);
                editor = list;
                break;
            }
            case TOptionKind::okNumber:
            case TOptionKind::okLength: {
                auto* edit = new QLineEdit(this);
                edit->setPlaceholderText(Text(row.Choices));
                connect(edit, &QLineEdit::textChanged, this, &TOptionsForm::Changed);
                editor = edit;
                break;
            }
            case TOptionKind::okColour: {
                auto* list = new QComboBox(this);
                // Editable, so that a colour can be typed as well as chosen from the list.
                list->setEditable(true);
                for (const QString& choice : Choices(row)) list->addItem(choice);
                connect(list, &QComboBox::currentTextChanged, this, &TOptionsForm::Changed);
                auto* pick = new QToolButton(this);
                pick->setText("…");
                connect(pick, &QToolButton::clicked, this, [this, list] {
                    const QColor colour = QColorDialog::getColor(Qt::white, this);
                    // A cancelled dialog returns an invalid colour and leaves the text alone.
                    // Otherwise the new text reports the edit through the connection above.
                    if (colour.isValid()) list->setCurrentText(ColourValue(colour));
                });
                auto* both = new QWidget(this);
                auto* line = new QHBoxLayout(both);
                line->setContentsMargins(0, 0, 0, 0);
                line->addWidget(list, 1);
                line->addWidget(pick);
                form->addRow(Tr(row.Label), both);
                // The list is stored, not the widget around it, because Values and SetValues cast
                // each entry to its editor class. The row has been added already, so the shared
                // code after the switch is skipped.
                editors_.push_back(list);
                continue;
            }
        }
        editor->setObjectName(row.Key);
        form->addRow(Tr(row.Label), editor);
        editors_.push_back(editor);
    }

    ErrorLabel = new QLabel(this);
    ErrorLabel->setWordWrap(true);
    // Messages are shown literally, even if they contain characters that Qt would take for rich
    // text.
    ErrorLabel->setTextFormat(Qt::PlainText);
    QPalette red = ErrorLabel->palette();
    red.setColor(QPalette::WindowText, ToQColor(clRed));
    ErrorLabel->setPalette(red);
    // Hidden before the panel is measured, so the base height leaves no room for an error.
    ErrorLabel->hide();
    outer->addWidget(ErrorLabel);

    auto* buttons = new QHBoxLayout;
    PresetButton = new TJvNavPanelButtonEx(this, Tr(texts::SavePresetCaption));
    ResetButton = new TJvNavPanelButtonEx(this, Tr(texts::ResetCaption));
    for (TJvNavPanelButtonEx* button : {PresetButton, ResetButton}) {
        button->setMinimumSize(button->fontMetrics().horizontalAdvance(button->text()) + 16, 22);
        buttons->addWidget(button);
    }
    outer->addLayout(buttons);
    connect(PresetButton, &QAbstractButton::clicked, this, &TOptionsForm::SavePreset);
    connect(ResetButton, &QAbstractButton::clicked, this, &TOptionsForm::Reset);
    NoteLabel = new QLabel(this);
    NoteLabel->setWordWrap(true);
    NoteLabel->setTextFormat(Qt::PlainText);
    outer->addWidget(NoteLabel);

    // The panel opens on its first row.
    editors_.front()->setFocus();
    // The order matters: the layout sets the size, the width is raised to at least 380, and only
    // then is the height kept as the floor for FitHeight.
    adjustSize();
    setFixedSize(std::max(width(), 380), height());
    baseHeight_ = height();
    // The strip lies outside the layout, so it is placed by hand once the width is final. At a
    // width of 380 the close button sits at x = 360.
    Panel1->setGeometry(0, 0, width(), 23);
    btClose->move(width() - 20, 4);
}

QWidget* TOptionsForm::Editor(const char* key) const {
    for (size_t i = 0; i < std::size(OptionRows); ++i) {
        if (QString(OptionRows[i].Key) == key) return editors_[i];
    }
    return nullptr;
}

// Returns an entry for every row in the table's order, with an empty value for a key that is not
// given.
TSettingValues TOptionsForm::Values() const {
    TSettingValues values;
    for (size_t i = 0; i < std::size(OptionRows); ++i) {
        QString value;
        if (auto* box = qobject_cast<QCheckBox*>(editors_[i])) {
            value = box->isChecked() ? "1" : "";
        } else if (auto* list = qobject_cast<QComboBox*>(editors_[i])) {
            // An editable list counts by its text, which may match none of its items; a fixed one
            // by the data of the selected item.
            value =
                list->isEditable() ? list->currentText().trimmed() : list->currentData().toString();
        } else if (auto* edit = qobject_cast<QLineEdit*>(editors_[i])) {
            value = edit->text().trimmed();
        }
        values.emplace_back(OptionRows[i].Key, value.toStdString());
    }
    return values;
}

void TOptionsForm::SetValues(const TSettingValues& values) {
    for (size_t i = 0; i < std::size(OptionRows); ++i) {
        // Starts empty, so a key absent from values resets its editor. If a key occurs twice, the
        // last one wins.
        QString value;
        for (const auto& [key, given] : values) {
            if (key == OptionRows[i].Key) value = QString::fromStdString(given);
        }
        // Blocks this editor's signals until the end of the pass, so that filling the panel does
        // not count as an edit.
        const QSignalBlocker quiet(editors_[i]);
        if (auto* box = qobject_cast<QCheckBox*>(editors_[i])) {
            box->setChecked(value == "1");
        } else if (auto* list = qobject_cast<QComboBox*>(editors_[i])) {
            if (list->isEditable()) {
                list->setCurrentText(value);
            } else {
                // MatchFixedString ignores case, so "PNG" selects png. A value not in the list
                // gives -1, which becomes 0, the entry for a key not given.
                list->setCurrentIndex(
                    std::max(0, list->findData(value, Qt::UserRole, Qt::MatchFixedString)));
            }
        } else if (auto* edit = qobject_cast<QLineEdit*>(editors_[i])) {
            edit->setText(value);
        }
    }
}

void TOptionsForm::SetError(const QString& error) {
    ErrorLabel->setText(error);
    // The label must be shown or hidden before FitHeight, which tests that state.
    ErrorLabel->setVisible(!error.isEmpty());
    FitHeight();
}

void TOptionsForm::SetNote(const QString& note) {
    // This label is never hidden; an empty text is what tells FitHeight that there is no note.
    NoteLabel->setText(note);
    FitHeight();
}

void TOptionsForm::FitHeight() {
    // The window grows for an error or a note instead of squeezing the rows,
    // and shrinks back when they go.
    if (ErrorLabel->isHidden() && NoteLabel->text().isEmpty()) {
        setFixedHeight(baseHeight_);
        return;
    }
    QLayout* outer = layout();
    // Word-wrapped labels make the height depend on the width, so the layout is asked for the
    // height at the current, fixed width.
    const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(width())
                                                  : outer->totalSizeHint().height();
    setFixedHeight(std::max(needed, baseHeight_));
}

void TOptionsForm::keyPressEvent(QKeyEvent* event) {
    // Only a plain Escape closes the panel; with a modifier it goes the usual way.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TOptionsForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The strip's colour covers everything first, and the inner area is painted over it. What
    // remains is the 23-pixel strip and a 3-pixel frame on the other sides.
    painter.fillRect(rect(), ToQColor(StripColor));
    painter.fillRect(rect().adjusted(3, 23, -3, -3), ToQColor(WindowColor));
}

void TOptionsForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Moves that arrive while the panel is hidden are not reported.
    if (isVisible()) emit Moved(pos());
}

}  // namespace clarovex
