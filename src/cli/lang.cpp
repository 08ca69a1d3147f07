/*
 * Decides whether the tool speaks English by handing LANGUAGE, LC_ALL, LC_MESSAGES and LANG to
 * EnvironmentAsksEnglish.
 */
#include "cli/lang.h"

#include <cstdlib>

namespace vc::cli {

bool EnglishAsked(const char *language, const char *lcAll, const char *lcMessages, const char *lang) {
    return EnvironmentAsksEnglish(language, lcAll, lcMessages, lang);
}

bool English() {
    // The environment is read on the first call only; later changes in this process are not seen.
    static const bool english = EnglishAsked(std::getenv("LANGUAGE"), std::getenv("LC_ALL"),
                                             std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    return english;
}

}  // namespace vc::cli
