#include "platform/FontFiles.h"

#include "../common/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(FontFiles, TrueTypeFamiliesAndFacesAgreeWithFcMatch)
{
    const std::vector<std::string> families = InstalledTrueTypeFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Serif"), families.end());
    EXPECT_NE(std::find(families.begin(), families.end(), "Caladea"), families.end());

    struct Case {
        const char *family;
        bool bold, italic;
        const char *pattern;
    } cases[] = {{"Liberation Serif", false, false, "Liberation Serif:weight=80:slant=0"},
                 {"Liberation Serif", true, false, "Liberation Serif:weight=200:slant=0"},
                 {"Liberation Sans", true, true, "Liberation Sans:weight=200:slant=100"},
                 {"Caladea", false, true, "Caladea:weight=80:slant=100"}};
    for (const auto &c : cases) {
        std::optional<TFontFileRef> ref = FindTrueTypeFace(c.family, c.bold, c.italic);
        ASSERT_TRUE(ref) << c.family;
        const std::string expected =
            scx_test::RunTool(std::string("fc-match -f '%{file}' '") + c.pattern + ":fontformat=TrueType'", "");
        EXPECT_EQ(ref->File, expected) << c.pattern;
    }
}
