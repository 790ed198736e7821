// The splash page as packed: its outline, the order of its style rules, its
// texts, and what it must never contain (scripts, requests, colour-scheme
// rules, a viewport declaration).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fixtures.hpp"

namespace mistlane {
namespace {

std::string_view page() { return fixtures::as_text(fixtures::splash_page()); }

// Each fragment must occur, and after the one before it.
void expect_in_order(std::string_view text, std::initializer_list<std::string_view> fragments) {
    std::size_t from = 0;
    for (const auto fragment : fragments) {
        SCOPED_TRACE(std::string(fragment));
        const auto at = text.find(fragment, from);
        ASSERT_NE(at, std::string_view::npos) << "missing, or out of order";
        from = at + fragment.size();
    }
}

TEST(SplashPage, StartsWithTheLowerCaseDoctypeAndHasNoByteOrderMark) {
    EXPECT_EQ(page().substr(0, 15), "<!doctype html>");
}

TEST(SplashPage, FollowsTheDocumentOutline) {
    expect_in_order(page(), {
                                "<!doctype html>",
                                "<html lang=\"en\">",
                                "<head>",
                                "<meta charset=\"utf-8\">",
                                "<title>Mistlane</title>",
                                "<style>",
                                "</style>",
                                "</head>",
                                "<body>",
                                "<div class=\"boot\">",
                                "<div class=\"lockup\">",
                                "<svg class=\"mark\" viewBox=\"0 0 90 68\" role=\"img\" aria-label=\"Mistlane\">",
                                "</svg>",
                                "<div class=\"wordmark\">MISTLANE</div>",
                                "</div>",
                                "<p class=\"slow\">Coming online\u2026</p>",
                                "<p class=\"legal\">" MISTLANE_TEST_COPYRIGHT "</p>",
                                "</div>",
                                "</body>",
                                "</html>",
                            });
}

TEST(SplashPage, HeadHoldsOnlyCharsetTitleAndStyle) {
    const auto head = page().substr(0, page().find("</head>"));
    const auto style_end = head.find("</style>");
    ASSERT_NE(style_end, std::string_view::npos);
    std::string outside(head.substr(0, head.find("<style>")));
    outside += head.substr(style_end);
    for (const std::string_view tag : {"<meta", "<title", "<link", "<script", "<base"}) {
        SCOPED_TRACE(std::string(tag));
        const auto first = outside.find(tag);
        const bool allowed_once = tag == "<meta" || tag == "<title";
        if (allowed_once) {
            ASSERT_NE(first, std::string::npos);
            EXPECT_EQ(outside.find(tag, first + 1), std::string::npos) << "more than one";
        } else {
            EXPECT_EQ(first, std::string::npos);
        }
    }
}

TEST(SplashPage, StyleRulesStandInTheirOrderWithTheirKeyDeclarations) {
    const auto style = page().substr(page().find("<style>"));
    expect_in_order(style, {
                               "html,",
                               "body {",
                               "margin: 0;",
                               "padding: 0;",
                               "height: 100%;",
                               "background: transparent;",
                               ".boot {",
                               "position: relative;",
                               "height: 100%;",
                               "box-sizing: border-box;",
                               "border-radius: 28px;",
                               "background: #f5f0e8;",
                               "color: #1f1a14;",
                               "font-family: Inter, \"Helvetica Neue\", Helvetica, Arial, sans-serif;",
                               "display: flex;",
                               "flex-direction: column;",
                               "align-items: center;",
                               "justify-content: center;",
                               "overflow: hidden;",
                               "cursor: default;",
                               "user-select: none;",
                               "-webkit-user-select: none;",
                               "-webkit-app-region: drag;",
                               ".lockup {",
                               "display: flex;",
                               "flex-direction: column;",
                               "align-items: center;",
                               "gap: 18px;",
                               ".mark {",
                               "width: 140px;",
                               "height: auto;",
                               "display: block;",
                               ".wordmark {",
                               "font-size: 24px;",
                               "font-weight: 800;",
                               "letter-spacing: 0.05em;",
                               "color: #1a1a1a;",
                               "line-height: 1;",
                               ".slow {",
                               "position: absolute;",
                               "left: 0;",
                               "right: 0;",
                               "bottom: 48px;",
                               "text-align: center;",
                               "margin: 0;",
                               "font-size: 13px;",
                               "letter-spacing: 0.2px;",
                               "color: rgba(31, 26, 20, 0.62);",
                               "opacity: 0;",
                               "animation: surface 0.6s ease-out 6s forwards;",
                               ".legal {",
                               "position: absolute;",
                               "left: 0;",
                               "right: 0;",
                               "bottom: 22px;",
                               "text-align: center;",
                               "margin: 0;",
                               "font-size: 11px;",
                               "letter-spacing: 0.2px;",
                               "color: rgba(31, 26, 20, 0.45);",
                               "@keyframes surface {",
                               "to {",
                               "opacity: 1;",
                               "@media (prefers-reduced-motion: reduce) {",
                               ".slow {",
                               "animation: none;",
                               "opacity: 1;",
                               "</style>",
                           });
}

TEST(SplashPage, MonogramUsesTheTwoColoursAndItsDrawingUnits) {
    const auto svg = page().substr(page().find("<svg"), page().find("</svg>") - page().find("<svg"));
    for (const std::string_view fragment :
         {"transform=\"scale(0.3)\"", "stroke-linecap=\"round\"", "stroke-linejoin=\"round\"",
          "stroke=\"#2A2A2A\" stroke-width=\"12\"", "stroke=\"#B5651D\" stroke-width=\"8.5\"",
          "stroke=\"#FFFFFF\" stroke-width=\"3\"", "fill=\"#2A2A2A\"", "fill=\"#B5651D\"", "r=\"9\"", "r=\"7.5\"",
          "r=\"14\"", "r=\"7\" fill=\"#FFFFFF\""}) {
        SCOPED_TRACE(std::string(fragment));
        EXPECT_NE(svg.find(fragment), std::string_view::npos);
    }
}

TEST(SplashPage, IsSelfContained) {
    struct row {
        const char* name;
        std::string_view fragment;
    };
    const row forbidden[] = {
        {"script", "<script"},
        {"link element", "<link"},
        {"image element", "<img"},
        {"src attribute", "src="},
        {"href attribute", "href="},
        {"css url()", "url("},
        {"css import", "@import"},
        {"font file", "@font-face"},
        {"any address", "//"},
        {"colour-scheme rule", "prefers-color-scheme"},
        {"colour-scheme declaration", "color-scheme"},
        {"viewport declaration", "viewport"},
        {"three-dot ellipsis", "online..."},
    };
    for (const auto& r : forbidden) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(page().find(r.fragment), std::string_view::npos);
    }
}

TEST(SplashPage, HasNoEventHandlerAttributes) {
    // " on" + letters + "=", as in onload=; the text "online" has no "=".
    const auto text = page();
    for (auto at = text.find(" on"); at != std::string_view::npos; at = text.find(" on", at + 1)) {
        auto end = at + 3;
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
        EXPECT_FALSE(end < text.size() && text[end] == '=') << text.substr(at, end - at + 1);
    }
}

TEST(SplashPage, BuildSettingsWereSubstituted) {
    EXPECT_EQ(page().find('@'), page().find("@keyframes"));
    EXPECT_EQ(page().find("@", page().find("@keyframes") + 1), page().find("@media"));
    EXPECT_NE(page().find("\u00a9 "), std::string_view::npos);
}

}  // namespace
}  // namespace mistlane
