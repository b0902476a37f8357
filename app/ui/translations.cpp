/*
 * Chooses Russian or English from the locale variables and installs the matching translators. Tr
 * then looks texts up through the application, and a text without a translation comes back as it
 * was passed in. That is why Russian needs no translator for the window's own texts.
 */
#include "app/ui/translations.h"

#include <QLibraryInfo>
#include <QTranslator>
#include <cstdlib>
#include <memory>

namespace clarovex {

// The English translation, compiled by lrelease and embedded by the build.
extern const unsigned char EnglishTranslation[];
extern const int EnglishTranslationSize;

QString Tr(const char* text) {
    return QCoreApplication::translate(TranslationContext, text);
}

QString Tr(const QString& text) {
    return Tr(text.toUtf8().constData());
}

namespace {

// The language part of a locale or LANGUAGE entry ("ru_RU.UTF-8@x" gives "ru").
std::string LanguageOf(const std::string& entry) {
    // Without a separator find_first_of gives npos, and the whole entry is kept.
    return entry.substr(0, entry.find_first_of("_.@"));
}

}  // namespace

std::string WindowLanguage(const std::function<std::string(const char*)>& environment) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = environment(name);
        // A variable set to an empty string counts as unset, and the next one is asked.
        if (!locale.empty()) break;
    }
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
        return "en";
    std::string candidates = environment("LANGUAGE");
    // The locale goes last, as the fallback: LANGUAGE "de:en" with LANG "ru_RU.UTF-8" gives
    // "de:en:ru_RU.UTF-8", where "de" is skipped and "en" returned.
    candidates += (candidates.empty() ? "" : ":") + locale;
    for (size_t at = 0; at <= candidates.size();) {
        // The last entry has no colon after it; the end is then the string's size, and the step
        // past it ends the loop.
        const size_t end = std::min(candidates.find(':', at), candidates.size());
        const std::string language = LanguageOf(candidates.substr(at, end - at));
        if (language == "ru" || language == "en") return language;
        at = end + 1;
    }
    return "en";
}

std::string WindowLanguage() {
    return WindowLanguage([](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value != nullptr ? value : "");
    });
}

std::string InstallTranslations(QCoreApplication& application) {
    const std::string language = WindowLanguage();
    // Owned by the application, and gone with it.
    auto toolkit = std::make_unique<QTranslator>(&application);
    if (toolkit->load(QString("qtbase_%1").arg(QString::fromStdString(language)),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Released only once loaded, as the application is its parent; a translator that fails to
        // load is deleted here, and the language returned stays the same.
        QCoreApplication::installTranslator(toolkit.release());
    }
    if (language == "en") {
        auto ours = std::make_unique<QTranslator>(&application);
        if (ours->load(EnglishTranslation, EnglishTranslationSize))
            QCoreApplication::installTranslator(ours.release());
    }
    return language;
}

}  // namespace clarovex
