// The address-literal check on synthetic game files: what counts as an address literal, what is
// skipped, and when the build is told an address is written twice.
#include "address_literals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ft = quorix::tools::function_table;

namespace {

// Feeds the files into one map in list order, so the places keep that order.
ft::AddressLiterals collect(const std::vector<std::pair<std::string, std::string>>& files) {
    ft::AddressLiterals literals;
    for (const auto& [path, text] : files) ft::collect_address_literals(path, text, literals);
    return literals;
}

// Map keys come out in ascending order, so expected value lists are written sorted.
std::vector<uint32_t> values(const ft::AddressLiterals& literals) {
    std::vector<uint32_t> out;
    for (const auto& [value, places] : literals) out.push_back(value);
    return out;
}

TEST(AddressLiterals, FindsAddressesOutsideCommentsAndStrings) {
    // Skipped: 0x800AAAAA in a line comment, 0x800BBBBB and 0x800CCCCC in a block comment,
    // 0x800EEEEE in a string. In 1'000 the quote follows a digit, so it does not open a character
    // literal that would hide the rest of the line.
    const std::string text = "constexpr uint32_t kA = 0x800A6158;\n"       // found, line 1
                             "constexpr uint32_t kB = 0x8009f094u;\n"      // lower case and suffix, line 2
                             "// 0x800AAAAA in a comment\n"
                             "/* 0x800BBBBB\n   0x800CCCCC */ int x = 0x800DDDDD;\n"  // line 5
                             "const char* s = \"0x800EEEEE\";\n"
                             "uint32_t c = '0';  uint32_t d = 1'000;\n"
                             "uint32_t e = 0x80000400ULL + 0x00001000 + 0x8000 + 0x800000001 + y0x80123456;\n";
    const ft::AddressLiterals literals = collect({{"game/a.cpp", text}});
    EXPECT_EQ(values(literals), (std::vector<uint32_t>{0x80000400, 0x8009F094, 0x800A6158, 0x800DDDDD}));
    EXPECT_EQ(literals.at(0x800A6158)[0].line, 1);
    EXPECT_EQ(literals.at(0x8009F094)[0].line, 2);
    EXPECT_EQ(literals.at(0x800DDDDD)[0].line, 5);
    EXPECT_EQ(literals.at(0x80000400)[0].line, 8);
}

TEST(AddressLiterals, OneAddressInTwoFilesFailsNamingEveryPlace) {
    // The value is in three distinct files, written twice in p.cpp; 0x800C0000 appears in one file
    // only, so it brings no error.
    const ft::AddressLiterals literals = collect({{"game/include/hud.h", "inline constexpr uint32_t kBox = 0x800ABB30;\n"},
                                                  {"game/input/seq.cpp", "\nconstexpr uint32_t kBox = 0x800ABB30;\n"},
                                                  {"game/save/p.cpp", "a(0x800ABB30); b(0x800ABB30); c(0x800C0000);\n"}});
    const std::vector<std::string> errors = ft::check_address_literals(literals, {});
    ASSERT_EQ(errors.size(), 1u);
    // The count is 3 distinct files, while the list gives four places in scan order, with p.cpp:1
    // twice.
    EXPECT_EQ(errors[0], "0x800ABB30 is written in 3 files; name it once, in the header that names it, and use the name: "
                         "game/include/hud.h:1 game/input/seq.cpp:2 game/save/p.cpp:1 game/save/p.cpp:1");
}

TEST(AddressLiterals, RepeatsWithinOneFileAreItsOwnBusiness) {
    // 0x800ABB30 is repeated within a.cpp only, and 0x800ABB34 is a different value, so no value
    // reaches two files.
    const ft::AddressLiterals literals = collect({{"game/a.cpp", "x(0x800ABB30);\ny(0x800ABB30);\n"}, {"game/b.cpp", "z(0x800ABB34);\n"}});
    EXPECT_TRUE(ft::check_address_literals(literals, {}).empty());
}

TEST(AddressLiterals, AllowListNeedsAReasonAndAUse) {
    std::vector<std::string> errors;
    const std::vector<ft::AllowedLiteral> allowed = ft::read_allowed_literals(
        "# comment\n\n0x80000000 the sign bit of a word\n0x800A0000\nsomething else\n0x800B0000 not used anywhere\n", errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "allowed address literals, line 4: 0x800A0000 needs its reason");
    EXPECT_EQ(errors[1], "allowed address literals, line 5: not an address: something else");
    // The two good entries are kept: 0x80000000 first, then 0x800B0000.
    ASSERT_EQ(allowed.size(), 2u);
    EXPECT_EQ(allowed[0].value, 0x80000000u);
    EXPECT_EQ(allowed[0].reason, "the sign bit of a word");

    // 0x80000000 is written in two files, once with a suffix, but is allowed; 0x800B0000 is
    // written nowhere.
    const ft::AddressLiterals literals = collect({{"game/a.cpp", "x | 0x80000000u;\n"}, {"game/b.cpp", "y ^ 0x80000000;\n"}});
    const std::vector<std::string> check = ft::check_address_literals(literals, allowed);
    ASSERT_EQ(check.size(), 1u) << "0x80000000 is allowed; the unused entry is reported";
    EXPECT_EQ(check[0], "allowed address literal 0x800B0000 is no longer written in two files; drop it from the list");
}

} // namespace
