// tests/unit/cli/options_test.cpp: the companions' command line, read against an option table
#include "tools/cli/cli.h"
#include <gtest/gtest.h>

using namespace tv;

namespace {
// a program with every kind of option, and what a command line left in it
struct got {
    bool quiet = false, pair = false;
    std::string out;
    std::vector<std::vector<std::string>> truth, clock, gap;
    std::vector<std::string> operands;
    int every = 1;
};
} // namespace

static bool xxoryy(const std::string &w)
{
    return w == "xx" || w == "yy";
}

// parses a command line (words split at blanks): the status parse returns, what it left in g and
// what it wrote on standard output and standard error
static int run(const std::string &line, got &g, std::string *out = nullptr,
               std::string *err = nullptr)
{
    std::vector<std::string> words = {"talvex-test"};
    for (size_t p = 0; p < line.size();) {
        size_t e = line.find(' ', p);
        if (e == std::string::npos) e = line.size();
        if (e > p) words.push_back(line.substr(p, e - p));
        p = e + 1;
    }
    std::vector<const char *> argv;
    for (auto &w : words) argv.push_back(w.c_str());
    const std::vector<cli::option> table = {
        {.lng = "quiet", .shrt = 'q', .on = &g.quiet},
        {.lng = "pair", .shrt = 'p', .on = &g.pair},
        {.lng = "out", .shrt = 'o', .n = 1, .text = &g.out},
        {.lng = "truth", .shrt = 't', .n = 1, .alt = 3, .each = &g.truth},
        {.lng = "clock-offset", .n = 1, .more = 1, .each = &g.clock},
        {.lng = "gap", .n = 2, .more = 1, .fits = xxoryy, .each = &g.gap},
        {.lng = "every",
         .n = 1,
         .take =
             [&](auto &a) {
                 long v;
                 if (!cli::integer(a[0], v) || v < 1) return "--every: not a count: " + a[0];
                 g.every = static_cast<int>(v);
                 return std::string();
             }},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = cli::parse({"talvex-test", "usage: talvex-test [options]\n", "9.9"}, table,
                       static_cast<int>(argv.size()), argv.data(), g.operands);
    std::string o = testing::internal::GetCapturedStdout();
    std::string e = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    if (err) *err = e;
    return r;
}

TEST(parse, options_go_to_their_places_in_order)
{
    got g;
    ASSERT_EQ(run("a.f -q --out=x.txt -o y.txt --truth 1 2 3 --truth t.truth b.m", g), -1);
    EXPECT_TRUE(g.quiet);
    EXPECT_EQ(g.out, "y.txt") << "a later use replaces an earlier one";
    ASSERT_EQ(g.truth.size(), 2u);
    EXPECT_EQ(g.truth[0], (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(g.truth[1], (std::vector<std::string>{"t.truth"}));
    EXPECT_EQ(g.operands, (std::vector<std::string>{"a.f", "b.m"}));
}

TEST(parse, words_that_may_follow_are_taken_while_they_fit)
{
    struct {
        const char *line;
        std::vector<std::vector<std::string>> clock, gap;
        std::vector<std::string> operands;
    } cases[] = {
        {"--clock-offset 0.1 0.2", {{"0.1", "0.2"}}, {}, {}},
        {"--clock-offset 0.1 f", {{"0.1"}}, {}, {"f"}},
        {"--clock-offset 0.1 -0.2", {{"0.1", "-0.2"}}, {}, {}},
        {"--gap 10 20 yy", {}, {{"10", "20", "yy"}}, {}},
        {"--gap 10 20 zz", {}, {{"10", "20"}}, {"zz"}},
        {"--truth 1 2 x", {}, {}, {"2", "x"}}, // not three numbers: one word
        {"-t1 2 3", {}, {}, {"2", "3"}},       // joined to its letter: that word alone
        {"-- -q", {}, {}, {"-q"}},
        {"- -", {}, {}, {"-", "-"}},
    };
    for (auto &c : cases) {
        got g;
        ASSERT_EQ(run(c.line, g), -1) << c.line;
        EXPECT_EQ(g.clock, c.clock) << c.line;
        EXPECT_EQ(g.gap, c.gap) << c.line;
        EXPECT_EQ(g.operands, c.operands) << c.line;
    }
}

TEST(parse, bundled_switches_and_a_letter_with_its_word)
{
    got g;
    ASSERT_EQ(run("-qpox.txt", g), -1);
    EXPECT_TRUE(g.quiet);
    EXPECT_TRUE(g.pair);
    EXPECT_EQ(g.out, "x.txt");
}

TEST(parse, usage_errors_in_one_wording_with_status_two)
{
    struct {
        const char *line, *err;
    } cases[] = {
        {"--bogus", "talvex-test: unknown option --bogus (try --help)\n"},
        {"-qZ", "talvex-test: unknown option -Z (try --help)\n"},
        {"--out", "talvex-test: option --out needs an argument (try --help)\n"},
        {"-o", "talvex-test: option -o needs an argument (try --help)\n"},
        {"--gap 1", "talvex-test: option --gap needs an argument (try --help)\n"},
        {"--quiet=yes", "talvex-test: option --quiet takes no argument (try --help)\n"},
        {"--every 0", "talvex-test: --every: not a count: 0 (try --help)\n"},
    };
    for (auto &c : cases) {
        got g;
        std::string out, err;
        EXPECT_EQ(run(c.line, g, &out, &err), 2) << c.line;
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_EQ(out, "") << c.line;
    }
}

TEST(parse, help_and_version_are_built_in)
{
    struct {
        const char *line, *out;
    } cases[] = {
        {"--help", "usage: talvex-test [options]\n"},
        {"-h", "usage: talvex-test [options]\n"},
        {"-qh", "usage: talvex-test [options]\n"},
        {"--every 0 --help", "usage: talvex-test [options]\n"}, // help before any value's check
        {"--version", "talvex-test 9.9\n"},
        {"-V", "talvex-test 9.9\n"},
    };
    for (auto &c : cases) {
        got g;
        std::string out, err;
        EXPECT_EQ(run(c.line, g, &out, &err), 0) << c.line;
        EXPECT_EQ(out, c.out) << c.line;
        EXPECT_EQ(err, "") << c.line;
    }
    got g;
    std::string err;
    EXPECT_EQ(run("--bogus --help", g, nullptr, &err), 2) << "an unknown option is no help";
}

TEST(number, whole_texts_of_finite_decimals)
{
    struct {
        const char *text;
        bool ok;
        double x;
    } cases[] = {
        {"1", true, 1},      {"+2.5", true, 2.5}, {"-1e3", true, -1000}, {".5", true, 0.5},
        {"", false, 0},      {"+", false, 0},     {" 1", false, 0},      {"1 ", false, 0},
        {"1e400", false, 0}, {"inf", false, 0},   {"nan", false, 0},     {"0x10", false, 0},
        {"1,5", false, 0},   {"--1", false, 0},
    };
    for (auto &c : cases) {
        double x = -7;
        EXPECT_EQ(cli::number(c.text, x), c.ok) << c.text;
        EXPECT_EQ(x, c.ok ? c.x : -7) << c.text;
        EXPECT_EQ(cli::isnumber(c.text), c.ok) << c.text;
    }
    long v;
    EXPECT_TRUE(cli::integer("+12", v));
    EXPECT_EQ(v, 12);
    EXPECT_FALSE(cli::integer("1.0", v));
    EXPECT_FALSE(cli::integer("99999999999999999999", v));
}

TEST(jsontext, quotes_backslashes_and_control_characters)
{
    EXPECT_EQ(cli::jsontext("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
    EXPECT_EQ(cli::xmltext("<a & 'b' \"c\">"), "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
}

TEST(csvtext, formulas_quoted_numbers_left_as_they_are)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"SITE A", "SITE A"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""},
        {" lead", "\" lead\""},
        {"=cmd|'/C calc'!A0", "\"'=cmd|'/C calc'!A0\""},
        {"+1+1", "\"'+1+1\""},
        {"-x", "\"'-x\""},
        {"@SUM(A1:A2)", "\"'@SUM(A1:A2)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"=a,\"b\"", "\"'=a,\"\"b\"\"\""},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-1e5", "-1e5"},
        {"-1e", "\"'-1e\""},
        {"-.5", "-.5"},
        {"-", "\"'-\""},
        {"a=b", "a=b"},
    };
    for (auto c : cases) EXPECT_EQ(cli::csvtext(c.in), c.out) << c.in;
}
