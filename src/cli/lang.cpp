#include "cli/lang.h"

#include <cstdlib>
#include <cstring>

namespace vc::cli {

namespace {

bool Set(const char *value) { return value && *value; }

bool NamesEnglish(const char *locale) {
    return std::strncmp(locale, "en", 2) == 0 && (locale[2] == '\0' || locale[2] == '_' || locale[2] == '.' ||
                                                  locale[2] == '@' || locale[2] == ':');
}

}  // namespace

bool EnglishAsked(const char *language, const char *lcAll, const char *lcMessages, const char *lang) {
    if (Set(language)) return NamesEnglish(language);
    for (const char *value : {lcAll, lcMessages, lang})
        if (Set(value)) return NamesEnglish(value);
    return false;
}

bool English() {
    static const bool english = EnglishAsked(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                             std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return english;
}

}  // namespace vc::cli
