// One connection of the web-process extension's channel, fed as a peer
// would feed it: the key first, then questions, in any pieces.
#include "gtk_extension_peer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extension_protocol.hpp"

namespace mistlane::shell::gtk {
namespace {

namespace limits = extension_protocol;

const std::string key = "0123456789abcdef0123456789abcdef";

struct asked_log {
    std::vector<std::pair<std::uint64_t, std::string>> asked;
    extension_peer_state::ask_fn fn() {
        return [this](std::uint64_t page, std::string_view address) {
            asked.emplace_back(page, std::string(address));
            return address.find("refused") == std::string_view::npos;
        };
    }
};

TEST(ExtensionPeer, TheKeyThenQuestionsInAnyPiecesGetOneAnswerEach) {
    asked_log log;
    extension_peer_state peer(key);
    const std::string sent = key +
                             "\n7\thttps://a.test/\n8\thttps://refused.test/\nnot a question\n9\thttps://b.test/\n";
    // Byte by byte: a line end may arrive in a piece of its own.
    for (char c : sent) ASSERT_TRUE(peer.received(std::string_view(&c, 1), log.fn()));
    EXPECT_TRUE(peer.proven());
    EXPECT_EQ(log.asked, (std::vector<std::pair<std::uint64_t, std::string>>{
                             {7, "https://a.test/"}, {8, "https://refused.test/"}, {9, "https://b.test/"}}));
    // A line that is no question lets the request go on, as without the
    // extension.
    EXPECT_EQ(peer.owed(), "1\n0\n1\n1\n");
    peer.wrote(3);
    EXPECT_EQ(peer.owed(), "\n1\n1\n");
    peer.wrote(5);
    EXPECT_EQ(peer.owed(), "");
}

TEST(ExtensionPeer, APeerIsDroppedAtItsFirstFaultAndNothingAfterItIsTaken) {
    struct row {
        const char* name;
        std::string sent;
        std::size_t asked;  // questions that reached the watch before the drop
    };
    const std::string question = "1\thttps://a.test/\n";
    const std::string line_at_cap = "1\t" + std::string(limits::max_line - 2, 'x');
    const row rows[] = {
        {"a wrong key", "not-the-key\n" + question, 0},
        {"the key with more after it", key + "x\n" + question, 0},
        {"a key line that never ends", key + std::string(1 << 20, 'x'), 0},
        {"a key line one byte past the key, no end yet", key + "x", 0},
        {"a question line past the cap, no end yet", key + "\n" + question + line_at_cap + "x", 1},
        {"a question line that never ends", key + "\n" + std::string(8 << 20, 'y'), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        asked_log log;
        extension_peer_state peer(key);
        EXPECT_FALSE(peer.received(r.sent, log.fn()));
        EXPECT_EQ(log.asked.size(), r.asked);
        // Once dropped, never taken again.
        EXPECT_FALSE(peer.received(key + "\n" + question, log.fn()));
        EXPECT_EQ(log.asked.size(), r.asked);
    }
}

TEST(ExtensionPeer, LinesUpToTheCapAreTaken) {
    asked_log log;
    extension_peer_state peer(key);
    const std::string at_cap = "5\t" + std::string(limits::max_line - 2, 'x');
    ASSERT_EQ(at_cap.size(), limits::max_line);
    // Sent in two pieces, the cap reached before the line end arrives.
    EXPECT_TRUE(peer.received(key + "\n" + at_cap, log.fn()));
    EXPECT_TRUE(peer.received("\n", log.fn()));
    ASSERT_EQ(log.asked.size(), 1u);
    EXPECT_EQ(log.asked[0].second.size(), limits::max_line - 2);
}

TEST(ExtensionPeer, APeerThatDoesNotTakeItsAnswersIsDroppedPastTheBound) {
    asked_log log;
    extension_peer_state peer(key);
    ASSERT_TRUE(peer.received(key + "\n", log.fn()));
    for (std::size_t i = 0; i < limits::max_owed_answers; ++i) {
        ASSERT_TRUE(peer.received("1\thttps://a.test/\n", log.fn())) << i;
    }
    // Written out, it may ask again as often.
    peer.wrote(peer.owed().size());
    for (std::size_t i = 0; i < limits::max_owed_answers; ++i) {
        ASSERT_TRUE(peer.received("1\thttps://a.test/\n", log.fn())) << i;
    }
    // A part-written answer is still owed.
    peer.wrote(1);
    EXPECT_FALSE(peer.received("1\thttps://a.test/\n", log.fn()));
    EXPECT_EQ(log.asked.size(), 2 * limits::max_owed_answers + 1);
}

}  // namespace
}  // namespace mistlane::shell::gtk
