// Tests of the language lookup and of the two window-system stand-ins.
#include "foundation/ModuleSystem.h"
#include "foundation/ModuleWinAPI.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The region suffix is dropped after "_" as well as after "-", so "de_AT" gives "de" and "en-GB"
// gives "en". A language outside de, en and fr gives an empty string.
TEST(ModuleSystemTest, LanguageCodesOfLocalisations) {
    const struct {
        const char* language;
        const char* code;
    } cases[] = {
        {"de", "de"},    {"de_DE", "de"}, {"de_AT", "de"}, {"en_US", "en"},
        {"en-GB", "en"}, {"fr", "fr"},    {"fr_CH", "fr"}, {"ja_JP", ""},
        {"es", ""},      {"C", ""},       {"xx", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleSystem::sUserLanguage(c.language), c.code) << c.language;
    }
}

// The result depends on the machine's locale, so the test accepts both outcomes: a code from the
// list or an empty string.
TEST(ModuleSystemTest, UserLanguageIsTheSystemLocalesOrEmpty) {
    const QString code = ModuleSystem::GetUserLanguage();
    EXPECT_TRUE(code.isEmpty() || ModuleSystem::casLocalisations.contains(code))
        << code.toStdString();
}

TEST(ModuleSystemTest, WindowSystemStandInsAnswerFalse) {
    for (const qint32 value : {0, 1, -1, 4711}) {
        EXPECT_FALSE(ModuleWinAPI::IsZoomed(value));
        EXPECT_FALSE(ModuleWinAPI::TimeEndPeriod(value));
    }
}

} // namespace
