#pragma once
// The tool speaks one language: Chinese, as the window does, or English when
// the environment asks for it. Each text is given in both; no catalogue.

#include "core/storemessages.h"

#include <QString>

namespace vc::cli {

// A text in both languages, both UTF-8.
struct Words {
    const char *zh;
    const char *en;
};

// Whether the environment asks for English (EnvironmentAsksEnglish).
bool EnglishAsked(const char *language, const char *lcAll, const char *lcMessages, const char *lang);
// The same for this process, decided once.
bool English();

inline const char *Pick(Words w) { return English() ? w.en : w.zh; }
inline QString Tr(const char *zh, const char *en) { return QString::fromUtf8(English() ? en : zh); }
// One of the store's messages, given with its English words (core/storemessages.h).
inline const QString &Say(const QString &zh, const QString &en) { return English() ? en : zh; }
// The language the messages of the core are asked for in.
inline MessageLanguage Language() { return English() ? MessageLanguage::English : MessageLanguage::Chinese; }

}  // namespace vc::cli
