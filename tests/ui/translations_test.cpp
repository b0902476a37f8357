// The window's languages: the choice from the environment as gettext makes
// it, an English translation for every text the window shows, and the window
// in English under an English locale (the described Russian one is what
// every other window test sees).
#include "app/ui/translations.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest/QTest>
#include <fstream>
#include <map>
#include <sstream>

#include "app/ui/options_form.h"
#include "tests/ui/ui_support.h"

namespace clarovex {
extern const unsigned char EnglishTranslation[];
extern const int EnglishTranslationSize;
}  // namespace clarovex

namespace clarovex::test {
namespace {

TEST(WindowLanguage, ChosenAsGettextChoosesACatalogue) {
    struct TCase {
        std::map<std::string, std::string> Environment;
        const char* Language;
    };
    const TCase cases[] = {
        {{{"LANG", "ru_RU.UTF-8"}}, "ru"},
        {{{"LANG", "ru_UA"}}, "ru"},
        {{{"LANG", "en_GB.UTF-8"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}}, "en"},  // any other: English
        {{}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ru"}}, "en"},  // C ignores LANGUAGE
        {{{"LANG", "POSIX"}, {"LANGUAGE", "ru"}}, "en"},
        // LC_ALL over LC_MESSAGES over LANG.
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "ru"},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "en"},
        {{{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ru"},
        // LANGUAGE's list first, its first entry that has a catalogue.
        {{{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "en_GB:ru"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ru_RU:en"}}, "ru"},
        {{{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "de:fr"}}, "ru"},  // then the locale
        {{{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", ""}}, "ru"},
        {{{"LANG", "sr_RS.UTF-8@latin"}, {"LANGUAGE", "::"}}, "en"},
    };
    for (const TCase& c : cases) {
        std::ostringstream described;
        for (const auto& [name, value] : c.Environment) described << name << "=" << value << " ";
        const auto environment = [&](const char* name) {
            const auto found = c.Environment.find(name);
            return found != c.Environment.end() ? found->second : std::string();
        };
        EXPECT_EQ(WindowLanguage(environment), c.Language) << described.str();
    }
}

// The texts the window shows as the sources give them: every constant of
// ui_texts.h (a filter's description alone) and every option row's caption.
std::vector<std::string> WindowTexts() {
    const auto read = [](const char* path) {
        std::ifstream in(std::string(CLAROVEX_TEST_FIXTURES) + "/../../" + path);
        std::ostringstream text;
        text << in.rdbuf();
        return QString::fromStdString(text.str());
    };
    std::vector<std::string> texts;
    const QString header = read("app/ui/ui_texts.h");
    const QRegularExpression constant(R"re(constexpr char (\w+)\[\] =\s*((?:"[^"]*"\s*)+);)re");
    const QRegularExpression literal(R"re("([^"]*)")re");
    for (auto it = constant.globalMatch(header); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString text;
        for (auto part = literal.globalMatch(match.captured(2)); part.hasNext();)
            text += part.next().captured(1);
        text.replace("\\t", "\t");
        if (match.captured(1).endsWith("Filter")) text = text.section('|', 0, 0);
        texts.push_back(text.toStdString());
    }
    const QString rows = read("app/ui/option_rows.h");
    const QRegularExpression row(R"re(\{"\w+", TOptionKind::\w+, "([^"]*)")re");
    for (auto it = row.globalMatch(rows); it.hasNext();)
        texts.push_back(it.next().captured(1).toStdString());
    return texts;
}

TEST(WindowTranslation, EveryTextTheWindowShowsHasItsEnglish) {
    QTranslator english;
    ASSERT_TRUE(english.load(EnglishTranslation, EnglishTranslationSize));
    const std::vector<std::string> texts = WindowTexts();
    ASSERT_GT(texts.size(), 70u);  // the sources were found and read
    const QRegularExpression cyrillic("[\\x{0400}-\\x{04FF}]");
    for (const std::string& text : texts) {
        const QString translated = english.translate(TranslationContext, text.c_str());
        EXPECT_FALSE(translated.isEmpty()) << "no English for \"" << text << "\"";
        EXPECT_FALSE(translated.contains(cyrillic)) << translated.toStdString();
        // Keys, placeholders and leading blanks survive the translation.
        const QString source = QString::fromStdString(text);
        for (const char* kept : {"\t", "%s", "%1"})
            EXPECT_EQ(translated.count(kept), source.count(kept)) << text;
        EXPECT_EQ(source.startsWith(' '), translated.startsWith(' ')) << text;
    }
}

// Under an English locale: the window's own texts in English, and the
// toolkit's too; the Russian window is back once the locale is.
class EnglishWindow : public WindowTest {
protected:
    void SetUp() override {
        // As the program starts under it: the tests' Russian ones out of the way.
        before_ = qApp->findChildren<QTranslator*>();
        for (QTranslator* translator : before_) QCoreApplication::removeTranslator(translator);
        lang_ = qgetenv("LANG");
        qputenv("LANG", "en_US.UTF-8");
        ASSERT_EQ(InstallTranslations(*qApp), "en");
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        qputenv("LANG", lang_);
        // Gone, each translator leaves the application.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>())
            if (!before_.contains(translator)) delete translator;
        for (QTranslator* translator : before_) QCoreApplication::installTranslator(translator);
    }

private:
    QList<QTranslator*> before_;
    QByteArray lang_;
};

TEST_F(EnglishWindow, SpeaksEnglish) {
    EXPECT_EQ(Probe().SourceHeading()->text(), "Source");
    EXPECT_EQ(Probe().ResultHeading()->text(), "Result");
    EXPECT_EQ(Probe().HueLoLabel()->text(), "Hue from:    120");
    EXPECT_EQ(Probe().BrightnessLabel()->text(), "Brightness:   80");
    EXPECT_EQ(Probe().OpenButton()->text(), " Open");
    EXPECT_EQ(Probe().SaveButton()->text(), "   Save");
    EXPECT_EQ(Probe().SourceWindowItem()->text(), "In a window of its own");
    EXPECT_EQ(Probe().Hint()->text(), "Recolouring is off: no print colour chosen");
    EXPECT_EQ(Result().Label1->text(), "Result");
    EXPECT_EQ(Result().ClearSelectionAction->text(), "Clear selection\tEsc");
    Form().ShowOptions();
    auto* layout = Form().OptionsForm()->findChild<QFormLayout*>();
    ASSERT_NE(layout, nullptr);
    auto* caption =
        qobject_cast<QLabel*>(layout->labelForField(Form().OptionsForm()->Editor("Crop")));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Crop to the mark");

    // The open dialog: our title and filter, the toolkit's own buttons in English.
    QString title, filter, cancel;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        title = d->windowTitle();
        filter = d->nameFilters().value(0);
        for (QAbstractButton* button : d->findChildren<QAbstractButton*>())
            if (button->text().contains("Cancel")) cancel = button->text();
        d->reject();
    });
    Form().OpenWithDialog();
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_EQ(title, "Choose a file");
    EXPECT_TRUE(filter.startsWith("Pictures (")) << filter.toStdString();
    EXPECT_FALSE(cancel.isEmpty());
}

// A reader's text is its own in every language; the line naming the file is the window's.
TEST_F(EnglishWindow, AReadersErrorNamesTheFileInEnglish) {
    const std::string path = Path("bad.png");
    WriteBytes(path, "\x89PNG\r\n\x1a\nnot a png at all");
    QStringList texts, details;
    TOnModal<QMessageBox> box([&](QMessageBox* b) {
        texts << b->text();
        details << b->informativeText();
        b->accept();
    });
    OpenThroughDialog(path);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].toStdString(), ReaderMessage(path));
    EXPECT_EQ(details[0], "File: " + QString::fromStdString(path));
}

// The tests' own locale is Russian: the described window, and the toolkit's
// dialogs in Russian with it.
TEST_F(WindowTest, UnderTheTestsRussianLocaleTheWindowIsTheDescribedOne) {
    EXPECT_EQ(WindowLanguage(), "ru");
    EXPECT_EQ(Probe().HueLoLabel()->text(), "Оттенок от:    120");
    EXPECT_EQ(Probe().OpenButton()->text(), " Открыть");
    QString cancel;
    TOnModal<QFileDialog> dialog([&](QFileDialog* d) {
        for (QAbstractButton* button : d->findChildren<QAbstractButton*>())
            if (button->text().contains("Отмена")) cancel = button->text();
        d->reject();
    });
    Form().OpenWithDialog();
    ASSERT_EQ(dialog.Count(), 1);
    EXPECT_FALSE(cancel.isEmpty()) << "the toolkit's dialog is not in Russian";
}

}  // namespace
}  // namespace clarovex::test
