// The window's languages: its texts are written in Russian (ui_texts.h, the
// option rows), the language it was made in, and translated into English
// with Qt's own means (a .ts file, lrelease at build time). The language is
// chosen as gettext chooses a message catalogue; the toolkit's own
// translations follow it, so that its dialogs speak the same language.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <string>

namespace clarovex {

// The context every window text is translated in.
inline constexpr char TranslationContext[] = "Clarovex";

// A window text in the language in use (the text itself in Russian).
QString Tr(const char* text);
QString Tr(const QString& text);

// "ru" or "en", from the environment as gettext reads it: LC_ALL, else
// LC_MESSAGES, else LANG names the locale; unless that is C or POSIX (or
// missing), LANGUAGE's list (a:b:c) is tried first, in order. The first entry
// naming Russian or English decides; without one, English.
std::string WindowLanguage(const std::function<std::string(const char*)>& environment);
// The same from the process's environment.
std::string WindowLanguage();

// Installs the translations for the language on the application: ours for
// English, and the toolkit's own for its dialogs (from the system's Qt
// translations, when there). Returns the language installed.
std::string InstallTranslations(QCoreApplication& application);

}  // namespace clarovex
